// What a DXE driver needs to talk to the virtual platform, where that depends on what the PEI phase found.
#pragma once

#include "base/machine/fw_cfg.h"

namespace lumvo::pcd {

// One of the values of kPcdConfidentialGuestKind, or 0.
uint64_t GetConfidentialGuestKind();
bool IsSevFamilyGuest();

// Probes the device. A confidential guest whose host offers DMA stops here unless DmaRemapProtocol is installed.
FwCfg InitFwCfgAccess();

}  // namespace lumvo::pcd
