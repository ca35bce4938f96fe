// The move from temporary RAM to permanent memory, which is then laid out as:
//
//   stack | holes | HOB list ->        <- pages from temporary RAM | pages allocated since InstallPeiMemory
#pragma once

#include "pei/core/record.h"

namespace lumvo::pei::core {

// Returns at once unless a module has just installed memory. Otherwise copies everything, and starts the core again
// on the new stack with the old record.
void SwitchToPermanentMemory(const EFI_SEC_PEI_HAND_OFF& hand_off, PeiFoundationRecord& record);

// The first thing to do on the new stack: corrects all that points into temporary RAM.
void FixMigratedRecord(PeiFoundationRecord& record);

}  // namespace lumvo::pei::core
