// Moves data through the Block I/O of the one whole disk of 64 MiB, for the storage benchmarks to time from outside:
//   blocktimer.efi read MIB    reads the first MIB mebibytes, a mebibyte at a time
//   blocktimer.efi write MIB   writes them with a pattern, then flushes
// It prints "@begin" before the first transfer and "@end STATUS" after the last.
#include "base/memory/pool.h"
#include "base/print/console.h"
#include "base/services/protocol.h"
#include "base/text/parse.h"
#include "tests/images/arguments.h"
#include "uefi/protocol/block_io.h"

namespace lumvo {
namespace {

constexpr uint64_t kDiskSize = 64ull << 20;
constexpr size_t kChunk = 1 << 20;

Result<EFI_BLOCK_IO_PROTOCOL*> FindDisk() {
  for (const EFI_HANDLE handle : TRY(HandlesWith(EFI_BLOCK_IO_PROTOCOL::kGuid))) {
    EFI_BLOCK_IO_PROTOCOL* io = TRY(ProtocolOn<EFI_BLOCK_IO_PROTOCOL>(handle));
    const EFI_BLOCK_IO_MEDIA& media = *io->Media;
    if (!media.LogicalPartition && (media.LastBlock + 1) * media.BlockSize == kDiskSize) return io;
  }
  return EFI_NOT_FOUND;
}

Result<void> Transfer(bool write, uint64_t mebibytes) {
  EFI_BLOCK_IO_PROTOCOL* io = TRY(FindDisk());
  void* buffer = PoolAlloc(kChunk);
  if (buffer == nullptr) return EFI_OUT_OF_RESOURCES;
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (size_t index = 0; index < kChunk; ++index) bytes[index] = static_cast<uint8_t>(index * 7 + index / 4099);
  const uint32_t blocks_per_chunk = static_cast<uint32_t>(kChunk / io->Media->BlockSize);
  PrintToConsole(u"@begin\n");
  Result<void> outcome;
  for (uint64_t chunk = 0; chunk < mebibytes && outcome; ++chunk) {
    const uint32_t media = io->Media->MediaId;
    outcome = write ? io->WriteBlocks(io, media, chunk * blocks_per_chunk, kChunk, buffer)
                    : io->ReadBlocks(io, media, chunk * blocks_per_chunk, kChunk, buffer);
  }
  if (outcome && write) outcome = io->FlushBlocks(io);
  PoolRelease(buffer);
  return outcome;
}

}  // namespace

EFI_STATUS Main() {
  const Vector<Text> words = tests::ImageArguments();
  if (words.size() != 2) return EFI_INVALID_PARAMETER;
  const Result<uint64_t> mebibytes = ParseDecimalUint64(words[1]).Checked();
  if (!mebibytes || *mebibytes > kDiskSize >> 20) return EFI_INVALID_PARAMETER;
  const Result<void> outcome = Transfer(words[0] == Text(u"write"), *mebibytes);
  PrintToConsole(u"@end %r\n", outcome.Status());
  return outcome.Status();
}

}  // namespace lumvo
