// Boots a load option.
#pragma once

#include "boot/load_option.h"

namespace lumvo::boot {

// Returns only if the boot fails or the image exits; the record's status and exit data then tell how. An option that is
// not stored yet gets a variable, outside the order, for BootCurrent to name.
void BootLoadOption(LoadOptionRecord& option);

void RemoveBootLogo();

}  // namespace lumvo::boot
