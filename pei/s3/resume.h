// S3WakePeim brings the machine back from the S3 sleep state.
#pragma once

#include "base/result/result.h"
#include "uefi/pi/pei_services.h"

namespace lumvo::pei::s3 {

// Only installs EFI_PEI_S3_RESUME2_PPI, which the DXE loader calls in place of the DXE core.
EFI_STATUS S3WakeEntry();

}  // namespace lumvo::pei::s3
