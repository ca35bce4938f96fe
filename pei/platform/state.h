// Questions that several steps ask of the platform's state.
#pragma once

#include "uefi/boot_services.h"
#include "uefi/lumvo/platform_state.h"
#include "uefi/pi/boot_mode.h"

namespace lumvo::pei::platform {

inline bool IsResuming(const PlatformStateHob& state) { return state.PeiBootMode == BOOT_ON_S3_RESUME; }
inline bool HasHostBridge(const PlatformStateHob& state) { return state.HostBridgeId != kNoHostBridge; }

// The type of memory that a resume uses again: the operating system may have it only on a machine that cannot sleep.
inline EFI_MEMORY_TYPE TypeOfResumeMemory(const PlatformStateHob& state) {
  return state.S3Available ? EfiACPIMemoryNVS : EfiBootServicesData;
}

}  // namespace lumvo::pei::platform
