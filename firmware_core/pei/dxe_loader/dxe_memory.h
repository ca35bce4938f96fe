// What the DXE core runs on, in place of what the reset code set up. All of it is boot-services data.
#pragma once

#include "base/result/result.h"
#include "uefi/lumvo/fixed_areas.h"

namespace lumvo::firmware_core::pei::dxe_loader {

// From now on it is the one that the stack HOB names.
Result<FixedArea> AllocateStack();

Result<void> MoveGdtToRam();

// They reach the first 4 GiB, all RAM and the 64-bit PCI window. The stack cannot be executed if its PCD says so.
Result<void> SwitchToFullPageTables(const FixedArea& stack);

}  // namespace lumvo::firmware_core::pei::dxe_loader
