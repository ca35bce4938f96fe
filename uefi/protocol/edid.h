// The identification data of a display: as the display gave them, and as the graphics driver uses them.
#pragma once

#include "uefi/types.h"

struct EFI_EDID_DISCOVERED_PROTOCOL {
  static constexpr EFI_GUID kGuid = "1C0C34F6-D380-41FA-A049-8AD06C1A66AA"_guid;

  uint32_t SizeOfEdid;
  uint8_t* Edid;
};
static_assert(sizeof(EFI_EDID_DISCOVERED_PROTOCOL) == 16);

struct EFI_EDID_ACTIVE_PROTOCOL {
  static constexpr EFI_GUID kGuid = "BD8C1056-9F36-44EC-92A8-A6337F817986"_guid;

  uint32_t SizeOfEdid;
  uint8_t* Edid;
};
static_assert(sizeof(EFI_EDID_ACTIVE_PROTOCOL) == 16);
