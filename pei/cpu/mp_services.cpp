// The two PPIs differ only in the arguments that come first, so each member is a template over those.
#include "pei/cpu/mp_services.h"

#include "pei/lib/services.h"
#include "uefi/lumvo/mp_services_extended.h"

namespace lumvo::pei::cpu {
namespace {

template <class... Leading>
struct OneProcessor {
  static EFI_STATUS GetNumberOfProcessors(Leading..., size_t* count, size_t* enabled_count) {
    if (count == nullptr || enabled_count == nullptr) return EFI_INVALID_PARAMETER;
    *count = *enabled_count = 1;
    return EFI_SUCCESS;
  }

  static EFI_STATUS GetProcessorInfo(Leading..., size_t processor, EFI_PROCESSOR_INFORMATION* info) {
    if (info == nullptr) return EFI_INVALID_PARAMETER;
    if (processor != 0) return EFI_NOT_FOUND;
    *info = {.StatusFlag = PROCESSOR_AS_BSP_BIT | PROCESSOR_ENABLED_BIT | PROCESSOR_HEALTH_STATUS_BIT};
    return EFI_SUCCESS;
  }

  static EFI_STATUS StartupAllAPs(Leading..., EFI_AP_PROCEDURE, BOOLEAN, size_t, void*) { return EFI_NOT_STARTED; }
  static EFI_STATUS StartupThisAP(Leading..., EFI_AP_PROCEDURE, size_t, size_t, void*) { return EFI_INVALID_PARAMETER; }
  static EFI_STATUS SwitchBSP(Leading..., size_t, BOOLEAN) { return EFI_UNSUPPORTED; }
  static EFI_STATUS EnableDisableAP(Leading..., size_t, BOOLEAN, const uint32_t*) { return EFI_UNSUPPORTED; }

  static EFI_STATUS WhoAmI(Leading..., size_t* processor) {
    if (processor == nullptr) return EFI_INVALID_PARAMETER;
    *processor = 0;
    return EFI_SUCCESS;
  }

  template <class Ppi>
  static constexpr Ppi Table(auto... further_members) {
    return {GetNumberOfProcessors, GetProcessorInfo, StartupAllAPs,     StartupThisAP, SwitchBSP,
            EnableDisableAP,       WhoAmI,           further_members...};
  }
};

EFI_STATUS RunOnAllCpus(MpServicesExtendedPpi::Self, EFI_AP_PROCEDURE procedure, size_t /*timeout*/, void* argument) {
  if (procedure == nullptr) return EFI_INVALID_PARAMETER;
  procedure(argument);
  return EFI_SUCCESS;
}

constexpr auto kExtended = OneProcessor<MpServicesExtendedPpi::Self>::Table<MpServicesExtendedPpi>(RunOnAllCpus);
constexpr auto kStandard =
    OneProcessor<EFI_PEI_MP_SERVICES_PPI::Services, EFI_PEI_MP_SERVICES_PPI::Self>::Table<EFI_PEI_MP_SERVICES_PPI>();

constexpr EFI_PEI_PPI_DESCRIPTOR kDescriptors[] = {
    {EFI_PEI_PPI_DESCRIPTOR_PPI, &MpServicesExtendedPpi::kGuid, &kExtended},
    {kLastPpi, &EFI_PEI_MP_SERVICES_PPI::kGuid, &kStandard}};

}  // namespace

EFI_STATUS InstallMpServices() { return CallInstallPpi(kDescriptors); }

}  // namespace lumvo::pei::cpu
