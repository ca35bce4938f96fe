// The random number protocol over the processor's RDRAND, and the core's one generator for ports and ids.
#pragma once

#include "base/random/random.h"
#include "base/result/result.h"

namespace lumvo::firmware_core::devices::random {

// Installs the protocol only on a processor whose RDRAND works.
Result<void> Install(EFI_HANDLE image);

// Seeded once, from RDRAND through the protocol where it was installed, else from the time-stamp counter and the
// clock. The core's drivers share it; an image makes its own with MakeRandomGenerator.
RandomGenerator& CoreGenerator();

}  // namespace lumvo::firmware_core::devices::random
