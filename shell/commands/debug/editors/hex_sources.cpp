// The reads and writes of disk blocks and memory for the hex editor.
#include "shell/commands/debug/editors/hex_sources.h"

#include "base/device_path/handles.h"
#include "base/services/protocol.h"
#include "shell/lib/volumes.h"

namespace lumvo::shell::commands::debug::editors {
namespace {

// A pool buffer with room to align the blocks within it.
struct AlignedBlocks {
  static Result<AlignedBlocks> Make(size_t size, uint32_t io_align) {
    const size_t slack = io_align > 1 ? io_align - 1 : 0;
    AlignedBlocks blocks{TRY(Buffer::OfSize(size + slack)), size, 0};
    if (slack != 0) blocks.start = (io_align - AddressOf(blocks.storage.data()) % io_align) % io_align;
    return blocks;
  }
  MutableBytes View() { return storage.View().subspan(start, size); }

  Buffer storage;
  size_t size;
  size_t start;
};

// Running out of memory is said as it is; any other failure of the device is one.
EFI_STATUS DeviceFailure(EFI_STATUS status) {
  return status == EFI_OUT_OF_RESOURCES ? EFI_OUT_OF_RESOURCES : EFI_DEVICE_ERROR;
}

}  // namespace

Result<DiskBlocks> DiskBlocks::Open(Text device) {
  const Result<DevicePathView> path = GetDevicePathFromMapService(device);
  if (!path) return EFI_NOT_FOUND;
  const Result<PathMatch> located = LocateDevicePath(EFI_BLOCK_IO_PROTOCOL::kGuid, *path);
  if (!located) return DeviceFailure(located.error());
  const Result<EFI_BLOCK_IO_PROTOCOL*> io = ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(located->handle);
  if (!io) return DeviceFailure(io.error());
  return DiskBlocks(**io);
}

Result<Buffer> DiskBlocks::Read(uint64_t first, uint64_t count) const {
  const EFI_BLOCK_IO_MEDIA& media = *io_->Media;
  // Neither the range nor its size may wrap.
  const bool fits =
      first <= media.LastBlock && count <= media.LastBlock + 1 - first && count <= SIZE_MAX / media.BlockSize;
  if (!fits) return EFI_INVALID_PARAMETER;
  AlignedBlocks buffer = TRY(AlignedBlocks::Make(count * media.BlockSize, media.IoAlign));
  if (io_->ReadBlocks(io_, media.MediaId, first, buffer.size, buffer.View().data()) != EFI_SUCCESS) {
    return EFI_DEVICE_ERROR;
  }
  return Buffer::CopyOf(buffer.View());
}

Result<void> DiskBlocks::Write(uint64_t first, Bytes bytes) const {
  AlignedBlocks buffer = TRY(AlignedBlocks::Make(bytes.size(), io_->Media->IoAlign));
  MemoryMove(buffer.View(), bytes);
  if (io_->WriteBlocks(io_, io_->Media->MediaId, first, buffer.size, buffer.View().data()) != EFI_SUCCESS) {
    return EFI_DEVICE_ERROR;
  }
  return {};
}

Result<Buffer> ReadMemory(EFI_CPU_IO2_PROTOCOL& cpu_io, uint64_t address, uint64_t size) {
  if (size != 0 && address > UINT64_MAX - (size - 1)) return EFI_INVALID_PARAMETER;
  if (size > SIZE_MAX) return EFI_OUT_OF_RESOURCES;
  Buffer bytes = TRY(Buffer::OfSize(size));
  if (cpu_io.Mem.Read(&cpu_io, EfiCpuIoWidthUint8, address, size, bytes.data()) != EFI_SUCCESS) {
    return EFI_DEVICE_ERROR;
  }
  return bytes;
}

Result<void> WriteMemory(EFI_CPU_IO2_PROTOCOL& cpu_io, uint64_t address, Bytes bytes) {
  if (cpu_io.Mem.Write(&cpu_io, EfiCpuIoWidthUint8, address, bytes.size(), bytes.data()) != EFI_SUCCESS) {
    return EFI_DEVICE_ERROR;
  }
  return {};
}

}  // namespace lumvo::shell::commands::debug::editors
