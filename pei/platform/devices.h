// The machine's device ranges, and the last settings of its chipset.
#pragma once

#include "base/machine/fw_cfg.h"
#include "pei/platform/state.h"

namespace lumvo::pei::platform {

// Adds the MMIO and port resources, and decides the PCI windows below 4 GiB.
void DescribeDeviceRanges(PlatformStateHob& state);
void FinishChipset(const PlatformStateHob& state, const FwCfg& fw_cfg);

}  // namespace lumvo::pei::platform
