// dblk: shows blocks of a mapped block device in hexadecimal.
#include "base/device_path/handles.h"
#include "base/services/protocol.h"
#include "shell/commands/debug/devices/commands.h"
#include "shell/lib/hex_dump.h"
#include "shell/lib/numbers.h"
#include "shell/lib/volumes.h"
#include "uefi/protocol/block_io.h"

namespace lumvo::shell::commands::debug::devices {
namespace {

constexpr uint64_t kMostBlocks = 16;

using BlockIo = OpenedProtocol<EFI_BLOCK_IO_PROTOCOL>;

Result<uint64_t> HexArgument(const Invocation& call, size_t position, uint64_t default_value) {
  const std::optional<TerminatedText> text = call.GetPositionalValue(position);
  if (!text) return default_value;
  const Result<uint64_t> number = TextToUint64(*text, kHexadecimal);
  if (!number) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, *text);
  return *number;
}

Result<BlockIo> OpenBlockIo(const Invocation& call, TerminatedText map_name) {
  const Result<DevicePathView> path = GetDevicePathFromMapService(map_name);
  if (!path) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, map_name);
  const Result<PathMatch> device = LocateDevicePath(EFI_BLOCK_IO_PROTOCOL::kGuid, *path);
  if (!device) return call.Fail(EFI_INVALID_PARAMETER, kNoBlockIo, map_name, u"BlockIo");
  Result<BlockIo> opened = BlockIo::Open(device->handle, ImageHandle(), nullptr, EFI_OPEN_PROTOCOL_GET_PROTOCOL);
  if (!opened) return EFI_NOT_FOUND;
  return opened;
}

Result<void> DumpBlocks(const Invocation& call, const BlockIo& block_io, uint64_t lba, uint64_t count) {
  const EFI_BLOCK_IO_MEDIA& media = *block_io->Media;
  const size_t size = media.BlockSize * count;
  Buffer buffer;
  MutableBytes blocks;
  if (size == 0) {
    Print(kEmptyRead, media.BlockSize, count);
  } else {
    // The device may need its buffer aligned.
    const size_t alignment = std::max<size_t>(media.IoAlign, 1);
    buffer = TRY(Buffer::OfSize(size + alignment));
    const size_t skip = (alignment - AddressOf(buffer.data()) % alignment) % alignment;
    blocks = MutableBytesOf(buffer).subspan(skip, size);
  }
  const EFI_STATUS read = block_io->ReadBlocks(block_io.Get(), media.MediaId, lba, size, blocks.data());
  if (EFI_ERROR(read) || blocks.empty()) return call.Fail(EFI_DEVICE_ERROR, kReadFileError, u"BlockIo");
  Print(kBlocksRead, lba, size, AddressOf(block_io.Get()));
  PrintHexDump(2, 0, blocks);
  return {};
}

Result<void> DblkCommandHandler(const Invocation& call) {
  const uint64_t lba = TRY(HexArgument(call, 2, 0));
  const uint64_t count = TRY(HexArgument(call, 3, 1));
  if (count == 0) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, *call.GetPositionalValue(3));
  const BlockIo block_io = TRY(OpenBlockIo(call, call.Arguments()[0]));
  return DumpBlocks(call, block_io, lba, std::min(count, kMostBlocks));
}

}  // namespace

constinit const Command kDblkCommand{
    .name = u"dblk", .handler = DblkCommandHandler, .manual = kDblkManual, .arguments = {.least = 1, .most = 3}};

}  // namespace lumvo::shell::commands::debug::devices
