// What bring-up does in an SEV, SEV-ES or SEV-SNP guest.
#pragma once

#include "pei/platform/state.h"

namespace lumvo::pei::platform {

// Does nothing in any other guest. A failure ends the guest.
void SetUpMemoryEncryption(const PlatformStateHob& state);

}  // namespace lumvo::pei::platform
