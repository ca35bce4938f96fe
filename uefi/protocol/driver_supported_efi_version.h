// The version of the standard that a driver was written for.
#pragma once

#include "uefi/types.h"

struct EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL {
  static constexpr EFI_GUID kGuid = "5C198761-16A8-4E69-972C-89D67954F81D"_guid;

  uint32_t Length;
  uint32_t FirmwareVersion;
};
static_assert(sizeof(EFI_DRIVER_SUPPORTED_EFI_VERSION_PROTOCOL) == 8);
