// The two applications in the firmware's own volume: the setup screens and the shell.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::boot {

// Returns when the user chooses to go on.
Result<void> RunSetup();

// Refreshes the automatic options, and gives the shell one of its own. If that was the last, it stays the last.
void RefreshBootOptions();

}  // namespace lumvo::firmware_core::boot
