// The checks that every block device makes of a request.
#pragma once

#include "base/result/result.h"
#include "uefi/protocol/block_io.h"

namespace lumvo::firmware_core::devices::disk {

constexpr uint64_t SizeOf(const EFI_BLOCK_IO_MEDIA& media) { return (media.LastBlock + 1) * media.BlockSize; }

// Whether the medium is the one that the caller knows.
constexpr Result<void> CheckMedia(const EFI_BLOCK_IO_MEDIA& media, uint32_t media_id) {
  if (media.MediaPresent == 0) return EFI_NO_MEDIA;
  return media.MediaId == media_id ? EFI_SUCCESS : EFI_MEDIA_CHANGED;
}

// A request for no bytes is sound wherever it points.
constexpr Result<void> CheckBlockRequest(const EFI_BLOCK_IO_MEDIA& media, uint32_t media_id, EFI_LBA lba, size_t size,
                                         const void* buffer) {
  TRY(CheckMedia(media, media_id));
  if (size == 0) return {};
  if (size % media.BlockSize != 0) return EFI_BAD_BUFFER_SIZE;
  if (buffer == nullptr || lba > media.LastBlock || size / media.BlockSize - 1 > media.LastBlock - lba) {
    return EFI_INVALID_PARAMETER;
  }
  return {};
}

}  // namespace lumvo::firmware_core::devices::disk
