// Receives the status codes of the PEI phase.
#pragma once

#include "uefi/pi/pei_services.h"

struct EFI_PEI_PROGRESS_CODE_PPI {
  static constexpr EFI_GUID kGuid = "229832D3-7A30-4B36-B827-F40CB7D45436"_guid;

  decltype(EFI_PEI_SERVICES::ReportStatusCode) ReportStatusCode;
};
