// Gives the PEI core its permanent memory, and tells the DXE phase what RAM there is and what of it is taken.
#pragma once

#include "base/machine/fw_cfg.h"
#include "pei/platform/state.h"
#include "uefi/lumvo/fixed_areas.h"

namespace lumvo::pei::platform {

void ReserveArea(const FixedArea& area, EFI_MEMORY_TYPE type);

// Also lays out the rest of the first 4 GiB: the S3 reserve and the uncached window.
Result<void> InstallPermanentMemory(PlatformStateHob& state, const FwCfg& fw_cfg);
void PublishRamAndCacheSettings(const PlatformStateHob& state, const FwCfg& fw_cfg);
void ReserveResetAreas(const PlatformStateHob& state);
Result<void> AnnounceFirmwareVolumes(const PlatformStateHob& state);
void AddMemoryTypeInformation();

}  // namespace lumvo::pei::platform
