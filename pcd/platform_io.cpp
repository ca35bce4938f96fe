// The guest's kind, and fw_cfg set up for it.
#include "pcd/platform_io.h"

#include "base/machine/hardware.h"
#include "base/memory/sizes.h"
#include "base/services/protocol.h"
#include "pcd/client.h"
#include "uefi/lumvo/dma_remap.h"

namespace lumvo::pcd {

uint64_t GetConfidentialGuestKind() { return ReadPcd(kPcdConfidentialGuestKind); }

bool IsSevFamilyGuest() { return BitField(GetConfidentialGuestKind(), 15, 8) == BitField(kSevGuestKind, 15, 8); }

FwCfg InitFwCfgAccess() {
  const FwCfg::Features features = FwCfg::Probe();
  if (!features.dma || (!IsSevFamilyGuest() && GetConfidentialGuestKind() != kTdxGuestKind)) return FwCfg(features);
  auto* remap = FindProtocolInterface<DmaRemapProtocol>();
  if (remap == nullptr) hardware::SpinForever();
  return FwCfg(features, remap);
}

}  // namespace lumvo::pcd
