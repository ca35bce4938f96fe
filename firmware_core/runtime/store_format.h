// The headers in front of the variables in flash. The flash packer uses this too, so it needs no services.
#pragma once

#include "base/formats/firmware_volume.h"
#include "base/memory/byte_reader.h"
#include "base/memory/sizes.h"
#include "uefi/lumvo/fixed_areas.h"
#include "uefi/lumvo/variable_store.h"

namespace lumvo::firmware_core::runtime {

inline constexpr size_t kFlashBlockSize = 4 * kKiB;

// Erases the bytes, which are the flash unit or its first kVariableStoreEnd, and writes the headers.
inline void FormatEmptyStore(MutableBytes store) {
  struct Volume {
    EFI_FIRMWARE_VOLUME_HEADER header;
    EFI_FV_BLOCK_MAP_ENTRY blocks[2];
  } volume{.header = {.FileSystemGuid = kVariableVolumeGuid,
                      .FvLength = kVariableFlashArea.size,
                      .Signature = EFI_FVH_SIGNATURE,
                      .Attributes = kVariableVolumeAttributes,
                      .HeaderLength = sizeof(Volume),
                      .Revision = EFI_FVH_REVISION},
           .blocks = {{kVariableFlashArea.size / kFlashBlockSize, kFlashBlockSize}, {}}};
  volume.header.Checksum = static_cast<uint16_t>(-WordSum(BytesOf(volume)));
  MemoryFill(store, kErasedFlashByte);
  Store(store, 0, volume);
  Store(store, sizeof(volume),
        VariableStoreHeader{.Signature = VariableStoreHeader::kGuid,
                            .Size = kVariableStoreEnd - sizeof(volume),
                            .Format = VariableStoreHeader::kFormatted,
                            .State = VariableStoreHeader::kHealthy});
}

// The part of a store that holds the variables, or a failure if its headers are not in order.
inline Result<MutableBytes> FindVariableArea(MutableBytes store) {
  const auto volume = TRY(ReadAt<EFI_FIRMWARE_VOLUME_HEADER>(store, 0));
  const auto header = TRY(ReadAt<VariableStoreHeader>(store, volume.HeaderLength));
  const bool in_order = volume.FileSystemGuid == kVariableVolumeGuid && volume.Signature == EFI_FVH_SIGNATURE &&
                        volume.HeaderLength >= sizeof(volume) &&
                        IsAligned(volume.HeaderLength | header.Size, StoredVariableHeader::kAlignment) &&
                        WordSum(store.first(volume.HeaderLength)) == 0 && header.Signature == header.kGuid &&
                        header.Format == header.kFormatted && header.State == header.kHealthy &&
                        header.Size >= sizeof(header);
  if (!in_order) return EFI_VOLUME_CORRUPTED;
  return TRY(Slice(store, volume.HeaderLength, header.Size)).subspan(sizeof(header));
}

}  // namespace lumvo::firmware_core::runtime
