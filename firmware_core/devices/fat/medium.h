// The device under a FAT volume.
#pragma once

#include <optional>

#include "base/memory/bytes.h"
#include "firmware_core/devices/fat/format.h"
#include "uefi/protocol/block_io.h"
#include "uefi/protocol/disk_io.h"

namespace lumvo::firmware_core::devices::fat {

// Transfers of less than a sector go through one buffered window, so that reading a script or writing a log a few
// bytes at a time stays cheap. Larger ones go straight to the device. Writes reach it in the order they were made.
class Medium {
 public:
  Medium(EFI_BLOCK_IO_PROTOCOL& blocks, EFI_DISK_IO_PROTOCOL& disk)
      : blocks_(blocks), disk_(disk), media_id_(blocks.Media->MediaId) {}

  // Whether the medium is still the one that was mounted; nothing else may be called when it is not.
  Result<void> CheckPresent() const;
  bool IsReadOnly() const { return blocks_.Media->ReadOnly != 0; }

  Result<void> Read(uint64_t offset, MutableBytes bytes);
  Result<void> Write(uint64_t offset, Bytes bytes);
  Result<void> WriteZeros(uint64_t offset, uint64_t size);

  // Makes everything written so far last.
  Result<void> Flush();

 private:
  static constexpr size_t kWindowSize = 4096;

  static bool SuitsWindow(uint64_t offset, size_t size);
  MutableBytes Window();
  Result<MutableBytes> MoveWindowTo(uint64_t offset);
  Result<void> WriteWindowBack();

  EFI_BLOCK_IO_PROTOCOL& blocks_;
  EFI_DISK_IO_PROTOCOL& disk_;
  uint32_t media_id_;
  bool needs_flush_ = false;
  bool window_changed_ = false;
  std::optional<uint64_t> window_offset_;
  std::array<uint8_t, kWindowSize> window_;
};

}  // namespace lumvo::firmware_core::devices::fat
