// Serial I/O on COM1.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::devices::serial {

// Makes the port's handle, if the machine has the port, and installs its driver. Connecting that handle gives a child
// with Serial I/O, set up as the UART node of the remaining path says; a child that is set up otherwise is replaced.
Result<void> InstallSerial(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::devices::serial
