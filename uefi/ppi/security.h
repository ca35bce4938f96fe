// The platform's policy on which files may be used.
#pragma once

#include "uefi/pi/pei_services.h"

struct EFI_PEI_SECURITY2_PPI {
  static constexpr EFI_GUID kGuid = "DCD0BE23-9586-40F4-B643-06522CED4EDE"_guid;

  EFI_STATUS (*AuthenticationState)(const EFI_PEI_SERVICES** services, const EFI_PEI_SECURITY2_PPI* self,
                                    uint32_t authentication, EFI_PEI_FV_HANDLE volume, EFI_PEI_FILE_HANDLE file,
                                    BOOLEAN* defer);
};
