// The system table's console. It is there from the start, takes up every console device as that appears, and stays the
// same object when devices come and go.
#pragma once

#include "firmware_core/devices/console/text_grid.h"

namespace lumvo::firmware_core::devices::console {

Result<void> Install(EFI_HANDLE image);

// The console's own, whatever a shell has put in the system table meanwhile.
EFI_HANDLE OutputHandle();

// Changes to a text size if every device has it.
void PreferSize(GridSize size);

}  // namespace lumvo::firmware_core::devices::console
