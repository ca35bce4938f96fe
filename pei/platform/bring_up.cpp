// The order of the steps, and those that are too small for a file of their own.
#include "pei/platform/bring_up.h"

#include "base/machine/chipset.h"
#include "base/machine/guest.h"
#include "base/machine/processor.h"
#include "base/machine/sleep_state.h"
#include "pei/lib/early_fw_cfg.h"
#include "pei/lib/fatal.h"
#include "pei/lib/hobs.h"
#include "pei/lib/pcd.h"
#include "pei/platform/address_space.h"
#include "pei/platform/devices.h"
#include "pei/platform/memory.h"
#include "pei/platform/processors.h"
#include "pei/platform/sev.h"
#include "pei/platform/tdx.h"
#include "pei/platform/variable_store.h"
#include "uefi/ppi/markers.h"

namespace lumvo::pei::platform {
namespace {

Result<PlatformStateHob*> CreatePlatformState() {
  PlatformStateHob* state = AddGuidHobCopy(PlatformStateHob{.SevEsActive = IsSevEsGuest(),
                                                            .Pci64Size = LoadPcd(kPcdPci64Size),
                                                            .DefaultMaxCpuCount = LoadPcd(kPcdMaxCpuCount)});
  if (state == nullptr) return EFI_OUT_OF_RESOURCES;
  return state;
}

void DecideBootMode(PlatformStateHob& state, const FwCfg& fw_cfg) {
  state.S3Available = HostAllowsS3(fw_cfg);
  if (state.S3Available) StorePcd(kPcdS3Supported, true);
  const EFI_BOOT_MODE mode = CmosSaysResume() && state.S3Available ? BOOT_ON_S3_RESUME : BOOT_WITH_FULL_CONFIGURATION;
  WriteCmosRegister(kCmosShutdownStatus, 0);
  state.PeiBootMode = mode;
  Ignore(CallPei(&EFI_PEI_SERVICES::SetBootMode, mode));
  Ignore(InstallMarkerPpi<EFI_PEI_MASTER_BOOT_MODE_PPI>());
}

void DescribeMemory(const PlatformStateHob& state, const FwCfg& fw_cfg) {
  if (IsTdxGuestByCpuid()) return DescribeTdxMemory();
  PublishRamAndCacheSettings(state, fw_cfg);
  ReserveResetAreas(state);
}

void ReadStackOption(PlatformStateHob& state, const FwCfg& fw_cfg) {
  if (const auto enabled = fw_cfg.ReadBoolean("opt/lumvo/PcdSetNxForStack")) {
    state.StackNxEnabled = *enabled;
    StorePcd(kPcdSetNxForStack, *enabled);
  }
}

Result<void> PrepareDxePhase(PlatformStateHob& state, const FwCfg& fw_cfg) {
  CopyVariableStore();
  TRY(AnnounceFirmwareVolumes(state));
  AddMemoryTypeInformation();
  DescribeDeviceRanges(state);
  ReadStackOption(state, fw_cfg);
  return {};
}

Result<void> BringUp() {
  EnablePmIoBlock();
  PlatformStateHob& state = *TRY(CreatePlatformState());
  const FwCfg fw_cfg = ProbeFwCfgEarly();
  DecideBootMode(state, fw_cfg);
  state.HostBridgeId = ReadHostBridgeId();
  SizeAddressSpace(state, fw_cfg);
  TRY(CountProcessors(state, fw_cfg));
  TRY(InstallPermanentMemory(state, fw_cfg));
  DescribeMemory(state, fw_cfg);
  if (!IsResuming(state)) TRY(PrepareDxePhase(state, fw_cfg));
  RequestCacheFlush();
  SetUpMemoryEncryption(state);
  FinishChipset(state, fw_cfg);
  if (IsTdxGuest()) FinishTdxGuest();
  RequestFeatureControl(state, fw_cfg);
  return {};
}

}  // namespace

EFI_STATUS VmPlatformEntry() {
  if (!BringUp()) StopMachine();
  return EFI_SUCCESS;
}

}  // namespace lumvo::pei::platform
