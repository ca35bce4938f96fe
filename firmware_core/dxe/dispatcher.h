// Starts the drivers of the firmware volumes, each once.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::dxe {

// Takes note of the drivers in the volumes that have been published.
Result<void> DiscoverDrivers();

// Those that a volume's a-priori file names, in its order and whatever they depend on.
void DispatchAPriori();

// Those whose dependency expressions hold, until no more do. EFI_NOT_FOUND when nothing new ran.
EFI_STATUS Dispatch();

}  // namespace lumvo::firmware_core::dxe
