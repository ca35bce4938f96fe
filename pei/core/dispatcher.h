// Runs the modules of all known volumes, each once the PPIs that it needs are there.
#pragma once

#include "pei/core/record.h"

namespace lumvo::pei::core {

// Returns when a whole pass has found nothing to run. When a module installs permanent memory it does not return: the
// core starts again there, and calls this once more to go on from the same place.
void DispatchModules(PeiFoundationRecord& record, const EFI_SEC_PEI_HAND_OFF& hand_off);

// Only from a module's entry point, for its own file: has it entered again from permanent memory.
Result<void> RegisterForShadow(PeiFoundationRecord& record, EFI_PEI_FILE_HANDLE file);

}  // namespace lumvo::pei::core
