// Counts the processors, and arranges for what each of them must do once the multiprocessor services exist.
#pragma once

#include "base/machine/fw_cfg.h"
#include "pei/platform/state.h"

namespace lumvo::pei::platform {

// EFI_DEVICE_ERROR when the host says that none is present, unless the user has said to go on regardless.
Result<void> CountProcessors(PlatformStateHob& state, const FwCfg& fw_cfg);

void RequestCacheFlush();
void RequestFeatureControl(PlatformStateHob& state, const FwCfg& fw_cfg);

}  // namespace lumvo::pei::platform
