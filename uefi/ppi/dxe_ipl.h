// The DXE loader, which the PEI core calls when nothing is left to dispatch.
#pragma once

#include "uefi/pi/pei_services.h"

struct EFI_DXE_IPL_PPI {
  static constexpr EFI_GUID kGuid = "0AE8CE5D-E448-4437-A8D7-EBF5F194F731"_guid;

  EFI_STATUS (*Entry)(const EFI_DXE_IPL_PPI* self, const EFI_PEI_SERVICES** services, void* hob_list);
};
