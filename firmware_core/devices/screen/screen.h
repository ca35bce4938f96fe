// The screen: graphics output on QEMU's standard VGA, and a text console on any graphics output.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::devices::screen {

Result<void> InstallVgaDriver(EFI_HANDLE image);

// The console takes its resolution and its text size from the configuration database each time it starts.
Result<void> InstallTextDriver(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::devices::screen
