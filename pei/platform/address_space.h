// Decides how wide physical addresses are, and where the 64-bit PCI window goes.
#pragma once

#include "base/machine/fw_cfg.h"
#include "pei/platform/state.h"

namespace lumvo::pei::platform {

void SizeAddressSpace(PlatformStateHob& state, const FwCfg& fw_cfg);

}  // namespace lumvo::pei::platform
