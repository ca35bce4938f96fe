// TpmStartupPeim starts the TPM 2.0 that the probe has found. A TPM 1.2 is left to the operating system.
#pragma once

#include "base/result/result.h"
#include "uefi/pi/pei_services.h"

namespace lumvo::firmware_core::pei::tpm_startup {

EFI_STATUS TpmStartupEntry();

}  // namespace lumvo::firmware_core::pei::tpm_startup
