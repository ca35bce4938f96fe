// The fw_cfg device in the PEI phase, where the probe's answer is kept in the PlatformStateHob.
#pragma once

#include "base/machine/fw_cfg.h"

namespace lumvo::pei::inline lib {

// Probes once per boot. Before that HOB exists, the device counts as absent.
FwCfg ProbeFwCfgEarly();

}  // namespace lumvo::pei::inline lib
