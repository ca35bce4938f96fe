// QEMU's processor hot-plug registers, and the two notifies on the multiprocessor services.
#include "pei/platform/processors.h"

#include "base/machine/io.h"
#include "base/machine/msr.h"
#include "base/machine/processor.h"
#include "pei/lib/hobs.h"
#include "pei/lib/pcd.h"
#include "uefi/ppi/mp_services.h"

namespace lumvo::pei::platform {
namespace {

constexpr uint16_t kQ35HotPlugPorts = 0xCD8;
constexpr uint16_t kHotPlugPorts = 0xAF00;
constexpr uint16_t kSelector = 0;
constexpr uint16_t kStatus = 4;
constexpr uint16_t kCommand = 5;
constexpr uint16_t kCommandData = 8;
constexpr uint8_t kReportSelection = 0;
constexpr uint8_t kPresent = 1;

constexpr uint32_t kFeatureControlMsr = 0x3A;

struct ProcessorCounts {
  uint32_t present = 0;
  uint32_t possible = 0;
};

// The first write switches the block from its older interface, if it has a newer one; the second selects.
bool SwitchToNewerInterface(uint16_t ports) {
  WritePort32(ports + kSelector, 0);
  WritePort32(ports + kSelector, 0);
  WritePort8(ports + kCommand, kReportSelection);
  return ReadPort32(ports + kSelector) == 0;
}

// A selection beyond the last processor reads back as 0.
ProcessorCounts CountHotPlugSlots(uint16_t ports) {
  ProcessorCounts counts;
  WritePort32(ports + kSelector, 0);
  do {
    if ((ReadPort8(ports + kStatus) & kPresent) != 0) ++counts.present;
    WritePort32(ports + kSelector, ++counts.possible);
  } while (ReadPort32(ports + kCommandData) != 0);
  return counts;
}

Result<ProcessorCounts> ReadProcessorCounts(const PlatformStateHob& state, const FwCfg& fw_cfg) {
  fw_cfg.Select(FwCfg::kBootCpuCountItem);
  const uint16_t at_boot = fw_cfg.Read<uint16_t>().value_or(0);
  if (at_boot == 0) return ProcessorCounts{0, state.DefaultMaxCpuCount};
  const uint16_t ports = state.HostBridgeId == kHostBridgeQ35 ? kQ35HotPlugPorts : kHotPlugPorts;
  if (SwitchToNewerInterface(ports)) {
    const ProcessorCounts counts = CountHotPlugSlots(ports);
    if (counts.present != 0) return counts;
    if (!fw_cfg.ReadBoolean("opt/org.morvane/X-Cpuhp-Bugcheck-Override").value_or(false)) return EFI_DEVICE_ERROR;
  }
  return ProcessorCounts{at_boot, at_boot};
}

EFI_STATUS RunOnEveryProcessor(const EFI_PEI_SERVICES** services, void* ppi, EFI_AP_PROCEDURE procedure,
                               void* argument) {
  const auto* processors = static_cast<const EFI_PEI_MP_SERVICES_PPI*>(ppi);
  const EFI_STATUS status = processors->StartupAllAPs(services, processors, procedure, false, 0, argument);
  if (EFI_ERROR(status) && status != EFI_NOT_STARTED) return status;
  procedure(argument);
  return EFI_SUCCESS;
}

void WriteBackInvalidateCpu(void* /*argument*/) { hardware::WriteBackAndInvalidateCaches(); }

EFI_STATUS FlushCachesOnAllCpus(const EFI_PEI_SERVICES** services, const EFI_PEI_NOTIFY_DESCRIPTOR*, void* ppi) {
  return RunOnEveryProcessor(services, ppi, WriteBackInvalidateCpu, nullptr);
}

void SetFeatureControlOnCpu(void* state) {
  WriteMsrTdxAware(kFeatureControlMsr, static_cast<const PlatformStateHob*>(state)->FeatureControlSetting);
}

EFI_STATUS ProgramFeatureControlOnAllCpus(const EFI_PEI_SERVICES** services, const EFI_PEI_NOTIFY_DESCRIPTOR*,
                                          void* ppi) {
  auto* state = FindGuidHob<PlatformStateHob>();
  return state == nullptr ? EFI_UNSUPPORTED : RunOnEveryProcessor(services, ppi, SetFeatureControlOnCpu, state);
}

}  // namespace

Result<void> CountProcessors(PlatformStateHob& state, const FwCfg& fw_cfg) {
  const ProcessorCounts counts = TRY(ReadProcessorCounts(state, fw_cfg));
  state.BootCpuCount = counts.present;
  state.MaxCpuCount = counts.possible;
  StorePcd(kPcdBootCpuCount, counts.present);
  StorePcd(kPcdMaxCpuCount, counts.possible);
  return {};
}

void RequestCacheFlush() {
  static constexpr EFI_PEI_NOTIFY_DESCRIPTOR kNotify{kLastCallback, &EFI_PEI_MP_SERVICES_PPI::kGuid,
                                                     FlushCachesOnAllCpus};
  Ignore(CallNotifyPpi(&kNotify));
}

void RequestFeatureControl(PlatformStateHob& state, const FwCfg& fw_cfg) {
  static constexpr EFI_PEI_NOTIFY_DESCRIPTOR kNotify{kLastCallback, &EFI_PEI_MP_SERVICES_PPI::kGuid,
                                                     ProgramFeatureControlOnAllCpus};
  const auto setting = fw_cfg.ReadFileAs<uint64_t>("etc/msr_feature_control");
  if (!setting) return;
  state.FeatureControlSetting = *setting;
  Ignore(CallNotifyPpi(&kNotify));
}

}  // namespace lumvo::pei::platform
