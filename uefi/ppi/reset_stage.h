// What the code that runs before the PEI core may offer to it.
#pragma once

#include "uefi/pi/hob.h"
#include "uefi/pi/pei_services.h"

struct EFI_SEC_HOB_DATA_PPI {
  static constexpr EFI_GUID kGuid = "3EBDAF20-6667-40D8-B4EE-F5999AC1B71F"_guid;

  EFI_STATUS (*GetHobs)(const EFI_SEC_HOB_DATA_PPI* self, EFI_HOB_GENERIC_HEADER** list);
};

struct EFI_TEMPORARY_RAM_SUPPORT_PPI {
  static constexpr EFI_GUID kGuid = "DBE23AA9-A345-4B97-85B6-B226F1617389"_guid;

  // Returns on the copy of the stack.
  EFI_STATUS (*TemporaryRamMigration)(const EFI_PEI_SERVICES** services, EFI_PHYSICAL_ADDRESS temporary_base,
                                      EFI_PHYSICAL_ADDRESS permanent_base, size_t size);
};

struct EFI_PEI_TEMPORARY_RAM_DONE_PPI {
  static constexpr EFI_GUID kGuid = "CEAB683C-EC56-4A2D-A906-4053FA4E9C16"_guid;

  EFI_STATUS (*TemporaryRamDone)();
};

struct EFI_PEI_CORE_FV_LOCATION_PPI {
  static constexpr EFI_GUID kGuid = "52888EAE-5B10-47D0-A87F-B822ABA0CAF4"_guid;

  const void* PeiCoreFvLocation;
};
