// A copy of the variable store in RAM, for a machine whose flash cannot be written.
#pragma once

#include "base/memory/bytes.h"

namespace lumvo::pei::platform {

// EFI_VOLUME_CORRUPTED unless the headers are right, the variables follow one another, and the rest is erased.
Result<void> CheckVariableVolume(Bytes volume);

// Sets memory aside and names it in kPcdVariableStoreCopy; the flash is copied there if it passes the check.
void CopyVariableStore();

}  // namespace lumvo::pei::platform
