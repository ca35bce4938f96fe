// At ready-to-boot, the other processors take the boot processor's MTRRs.
#pragma once

#include "base/result/result.h"
#include "uefi/types.h"

namespace lumvo::firmware_core::processors {

Result<void> InstallMtrrCopy(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::processors
