// Reads and writes the device under a FAT volume.
#include "firmware_core/devices/fat/medium.h"

#include "base/containers/vector.h"
#include "base/memory/sizes.h"
#include "firmware_core/devices/disk/media.h"

namespace lumvo::firmware_core::devices::fat {

Result<void> Medium::CheckPresent() const { return disk::CheckMedia(*blocks_.Media, media_id_); }

Result<void> Medium::Read(uint64_t offset, MutableBytes bytes) {
  if (SuitsWindow(offset, bytes.size())) {
    MemoryMove(bytes, TRY(MoveWindowTo(offset)).first(bytes.size()));
    return {};
  }
  TRY(WriteWindowBack());
  return disk_.ReadDisk(&disk_, media_id_, offset, bytes.size(), bytes.data());
}

Result<void> Medium::Write(uint64_t offset, Bytes bytes) {
  needs_flush_ = true;
  if (SuitsWindow(offset, bytes.size())) {
    MemoryMove(TRY(MoveWindowTo(offset)), bytes);
    window_changed_ = true;
    return {};
  }
  TRY(WriteWindowBack());
  window_offset_.reset();
  return disk_.WriteDisk(&disk_, media_id_, offset, bytes.size(), bytes.data());
}

Result<void> Medium::WriteZeros(uint64_t offset, uint64_t size) {
  constexpr uint64_t kLargestPiece = 256 * kKiB;
  const Buffer zeros = TRY(Buffer::OfSize(std::min(size, kLargestPiece)));
  for (uint64_t done = 0; done < size; done += zeros.size()) {
    TRY(Write(offset + done, zeros.View().first(std::min<uint64_t>(zeros.size(), size - done))));
  }
  return {};
}

Result<void> Medium::Flush() {
  TRY(WriteWindowBack());
  window_offset_.reset();  // Someone may write the device's blocks directly before we are next called.
  if (needs_flush_) TRY(blocks_.FlushBlocks(&blocks_));
  needs_flush_ = false;
  return {};
}

bool Medium::SuitsWindow(uint64_t offset, size_t size) {
  return size < kSmallestSector && offset % kWindowSize + size <= kWindowSize;
}

// The last window of a device may be short.
MutableBytes Medium::Window() {
  return MutableBytes(window_).first(std::min<uint64_t>(kWindowSize, disk::SizeOf(*blocks_.Media) - *window_offset_));
}

// Gives the window from the offset on.
Result<MutableBytes> Medium::MoveWindowTo(uint64_t offset) {
  const uint64_t start = AlignDown(offset, kWindowSize);
  if (window_offset_ != start) {
    TRY(WriteWindowBack());
    window_offset_ = start;
    if (const EFI_STATUS status = disk_.ReadDisk(&disk_, media_id_, start, Window().size(), window_.data());
        EFI_ERROR(status)) {
      window_offset_.reset();
      return status;
    }
  }
  return Window().subspan(offset - start);
}

Result<void> Medium::WriteWindowBack() {
  if (window_changed_) TRY(disk_.WriteDisk(&disk_, media_id_, *window_offset_, Window().size(), window_.data()));
  window_changed_ = false;
  return {};
}

}  // namespace lumvo::firmware_core::devices::fat
