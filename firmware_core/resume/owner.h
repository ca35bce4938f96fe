// Leaves behind what S3WakePeim needs to wake the operating system.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::resume {

// It is written anew at each ready-to-boot. Does nothing on a machine without S3.
Result<void> InstallResumeOwner(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::resume
