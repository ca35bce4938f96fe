// What the host says about the S3 sleep state. The reset code and MachineBringUpPeim must come to the same answer.
#pragma once

#include <array>

#include "base/machine/cmos.h"
#include "base/machine/fw_cfg.h"

namespace lumvo::inline base {

inline constexpr uint8_t kCmosShutdownStatus = 0x0F;

inline bool HostAllowsS3(const FwCfg& fw_cfg) {
  constexpr size_t kSleepStateCount = 6;
  constexpr size_t kS3 = 3;
  constexpr uint8_t kEnabled = 0x80;
  const auto states = fw_cfg.ReadFileAs<std::array<uint8_t, kSleepStateCount>>("etc/system-states");
  return states && ((*states)[kS3] & kEnabled) != 0;
}

// It is a resume only if the host also allows S3.
inline bool CmosSaysResume() {
  constexpr uint8_t kWokenFromS3 = 0xFE;
  return ReadCmosRegister(kCmosShutdownStatus) == kWokenFromS3;
}

}  // namespace lumvo::inline base
