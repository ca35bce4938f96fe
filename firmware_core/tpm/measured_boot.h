// What the firmware measures between the core's start and the operating system, in the order of the TCG's platform
// profile: the secure-boot policy in PCR 7, the boot variables and SMBIOS in PCR 1, the separators, the calls of boot
// options in PCR 4, and the end of the boot services in PCR 5.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::tpm {

// The events that take the measurements; nothing is measured before TCG2 is there.
Result<void> WatchBootForMeasurements();

}  // namespace lumvo::firmware_core::tpm
