// The driver that makes a console of a serial line. The terminal's type is the one that the remaining device path
// names, else the one that the console variables name for that port, else VT_UTF8.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::devices::terminal {

Result<void> Install(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::devices::terminal
