// A confidential guest has no memory yet that it shares with the host, so it does without DMA.
#include "pei/lib/early_fw_cfg.h"

#include "base/machine/guest.h"
#include "pei/lib/hobs.h"
#include "uefi/lumvo/platform_state.h"

namespace lumvo::pei::inline lib {

FwCfg ProbeFwCfgEarly() {
  auto* state = FindGuidHob<PlatformStateHob>();
  if (state == nullptr) return {};
  if (!state->FwCfgProbed) {
    const FwCfg::Features features = FwCfg::Probe();
    state->FwCfgPresent = features.present;
    state->FwCfgDmaUsable = features.dma && ReadGuestTypeByte() == 0;
    state->FwCfgProbed = true;
  }
  return FwCfg({.present = state->FwCfgPresent != 0, .dma = state->FwCfgDmaUsable != 0});
}

}  // namespace lumvo::pei::inline lib
