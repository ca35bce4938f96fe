// The variable store in flash: a firmware volume header, a store header, then variables up to the first erased byte.
#pragma once

#include "uefi/types.h"

inline constexpr EFI_GUID kVariableVolumeGuid = "FFF12B8D-7696-4C8B-A985-2747075B4F50"_guid;
inline constexpr uint32_t kVariableVolumeAttributes = 0x0004FEFF;
inline constexpr size_t kVariableStoreEnd = 0xE000;  // From the start of the volume.
inline constexpr uint8_t kErasedFlashByte = 0xFF;

struct VariableStoreHeader {
  static constexpr EFI_GUID kGuid = "AAF32C78-947B-439A-A180-2E144EC37792"_guid;
  static constexpr uint8_t kFormatted = 0x5A;
  static constexpr uint8_t kHealthy = 0xFE;

  EFI_GUID Signature;
  uint32_t Size;  // With this header.
  uint8_t Format;
  uint8_t State;
  uint8_t Reserved[6];
};
static_assert(sizeof(VariableStoreHeader) == 28);

// Each step clears a bit, which flash can do without being erased.
enum class StoredVariableState : uint8_t {
  kHeaderWritten = 0x7F,
  kAdded = 0x3F,
  kBeingReplaced = 0x3E,
  kDeleted = 0x3D,
  kReplaced = 0x3C,
};

// The name and the data follow, then erased bytes up to the alignment.
struct [[gnu::packed]] StoredVariableHeader {
  static constexpr uint16_t kStartId = 0x55AA;
  static constexpr size_t kAlignment = 4;

  uint16_t StartId;
  StoredVariableState State;
  uint8_t Reserved;
  uint32_t Attributes;
  uint64_t MonotonicCount;
  uint8_t TimeStamp[sizeof(EFI_TIME)];
  uint32_t PublicKeyIndex;
  uint32_t NameSize;
  uint32_t DataSize;
  EFI_GUID VendorGuid;
};
static_assert(sizeof(StoredVariableHeader) == 60);
