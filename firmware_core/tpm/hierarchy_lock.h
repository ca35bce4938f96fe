// Keeps the platform hierarchy of a TPM 2.0 from whatever is booted.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::tpm {

// Drivers can use the hierarchy until the first ready-to-boot.
Result<void> InstallHierarchyLock(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::tpm
