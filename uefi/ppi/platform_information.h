// The results of the processors' self-tests, as the reset code found them. A health word of 0 is a pass.
#pragma once

#include "uefi/pi/pei_services.h"

struct EFI_SEC_PLATFORM_INFORMATION_RECORD {
  uint32_t HealthFlags;
};

struct EFI_SEC_PLATFORM_INFORMATION_CPU {
  uint32_t CpuLocation;
  EFI_SEC_PLATFORM_INFORMATION_RECORD InfoRecord;
};

// That many EFI_SEC_PLATFORM_INFORMATION_CPU follow.
struct EFI_SEC_PLATFORM_INFORMATION_RECORD2 {
  uint32_t NumberOfCpus;
};

// Gives one record, the boot processor's. A HOB of the same name may hold it too.
struct EFI_SEC_PLATFORM_INFORMATION_PPI {
  static constexpr EFI_GUID kGuid = "6F8C2B35-FEF4-448D-8256-E11B19D61077"_guid;

  EFI_STATUS (*PlatformInformation)(const EFI_PEI_SERVICES** services, uint64_t* size, void* record);
};

struct EFI_SEC_PLATFORM_INFORMATION2_PPI {
  static constexpr EFI_GUID kGuid = "9E9F374B-8F16-4230-9824-5846EE766A97"_guid;

  EFI_STATUS (*PlatformInformation2)(const EFI_PEI_SERVICES** services, uint64_t* size, void* record2);
};
