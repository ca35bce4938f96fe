// The PCI root bridge and its bus driver.
#pragma once

#include "base/device_path/device_path.h"

namespace lumvo::firmware_core::devices::pci {

// Enumerates at once, within the windows that the PEI phase chose; the functions get their handles when the root
// bridge is connected. Does nothing on a machine without PCI.
Result<void> InstallPci(EFI_HANDLE image);

// The path of the bridge that the legacy devices hang on; the empty path when there is none.
Result<DevicePath> PathOfIsaBridge();

}  // namespace lumvo::firmware_core::devices::pci
