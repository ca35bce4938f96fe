// The system table's console. It is there from the start, takes up every console device as that appears, and stays the
// same object when devices come and go.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::devices::console {

Result<void> Install(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::devices::console
