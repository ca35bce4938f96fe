// Announces a firmware volume to the PEI core.
#pragma once

#include "uefi/types.h"

// Carries a volume's format, address and size, and the names of the volume and file that it came
// from, or null.
struct EFI_PEI_FIRMWARE_VOLUME_INFO_PPI {
  static constexpr EFI_GUID kGuid = "49EDB1C1-BF21-4761-BB12-EB0031AABB39"_guid;

  EFI_GUID FvFormat;
  const void* FvInfo;
  uint32_t FvInfoSize;
  const EFI_GUID* ParentFvName;
  const EFI_GUID* ParentFileName;
};
static_assert(sizeof(EFI_PEI_FIRMWARE_VOLUME_INFO_PPI) == 0x30);

struct EFI_PEI_FIRMWARE_VOLUME_INFO2_PPI : EFI_PEI_FIRMWARE_VOLUME_INFO_PPI {
  // Hides the base's kGuid, so the static type decides which GUID is used.
  static constexpr EFI_GUID kGuid = "EA7CA24B-DED5-4DAD-A389-BF827E8F9B38"_guid;

  uint32_t AuthenticationStatus;
};
static_assert(sizeof(EFI_PEI_FIRMWARE_VOLUME_INFO2_PPI) == 0x38);
