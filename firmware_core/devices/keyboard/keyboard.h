// The PS/2 keyboard. QEMU's machines all have one, but nobody can type on it without a window, so it is looked for only
// once there is a screen.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::devices::keyboard {

Result<void> InstallKeyboard(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::devices::keyboard
