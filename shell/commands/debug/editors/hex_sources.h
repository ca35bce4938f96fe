// Where the hex editor's bytes come from and go back to, apart from the screen: blocks of a disk and a range of
// memory. Files go through the loading and saving that both editors share.
#pragma once

#include "base/containers/buffer.h"
#include "base/text/string.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/cpu_io.h"

namespace lumvo::shell::commands::debug::editors {

// A block device, read and written in whole blocks through buffers that suit its alignment.
class DiskBlocks {
 public:
  explicit DiskBlocks(EFI_BLOCK_IO_PROTOCOL& io) : io_(&io) {}

  // The device of a mapping. EFI_NOT_FOUND when the mapping has no device path, whatever the reason;
  // EFI_DEVICE_ERROR when the path leads to no block device.
  static Result<DiskBlocks> Open(Text device);

  uint32_t BlockSize() const { return io_->Media->BlockSize; }

  // The range must lie on the disk and its size must fit in memory: EFI_INVALID_PARAMETER otherwise. A failed
  // transfer is EFI_DEVICE_ERROR.
  Result<Buffer> Read(uint64_t first, uint64_t count) const;
  // Whole blocks from the first on.
  Result<void> Write(uint64_t first, Bytes bytes) const;

 private:
  EFI_BLOCK_IO_PROTOCOL* io_;
};

// A range of memory through the processor's I/O. A range past the end of the address space is EFI_INVALID_PARAMETER;
// one that the protocol refuses is EFI_DEVICE_ERROR.
Result<Buffer> ReadMemory(EFI_CPU_IO2_PROTOCOL& cpu_io, uint64_t address, uint64_t size);
Result<void> WriteMemory(EFI_CPU_IO2_PROTOCOL& cpu_io, uint64_t address, Bytes bytes);

}  // namespace lumvo::shell::commands::debug::editors
