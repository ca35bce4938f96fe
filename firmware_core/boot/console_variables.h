// Finds the machine's console devices, and keeps the console variables in line with them.
#pragma once

namespace lumvo::firmware_core::boot {

// Lists the possible consoles and connects those in use. A variable that names none gets them all; a screen and a
// keyboard are always added.
void PrepareConsoles();

}  // namespace lumvo::firmware_core::boot
