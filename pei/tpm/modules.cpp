// What each module decides, and how it tells the others.
#include "pei/tpm/modules.h"

#include "base/machine/chipset.h"
#include "base/machine/guest.h"
#include "base/tpm/commands.h"
#include "pei/lib/encryption.h"
#include "pei/lib/hobs.h"
#include "pei/lib/pcd.h"
#include "uefi/ppi/markers.h"

namespace lumvo::pei::tpm {
using namespace lumvo::tpm;

namespace {

TpmInterface RecordedInterface() { return TpmInterface{LoadPcd(kPcdTpmInterface)}; }

// What the platform has set already stands. Without a timer to wait on, a TPM is of no use.
void RecordInterface() {
  if (LoadPcd(kPcdTpmInterface) == kPcdNotDetected) {
    StorePcd(kPcdTpmInterface, std::to_underlying(PmTimer::Locate() ? DetectTpmInterface() : TpmInterface::kNone));
  }
  if (RecordedInterface() == TpmInterface::kCrb && LoadPcd(kPcdTpmCrbIdleBypass) == kPcdNotDetected) {
    StorePcd(kPcdTpmCrbIdleBypass, HasCrbIdleBypass());
  }
}

// A TPM 1.2 has no command buffer: behind one the test ends once the locality is granted, without building the
// command that the transport would refuse to send.
Result<void> TestForTpm12() {
  const TpmInterface interface = DetectTpmInterface();
  const Transport transport = TRY(Transport::Open(interface));
  TRY(transport.RequestLocality0());
  if (interface == TpmInterface::kCrb) return EFI_UNSUPPORTED;
  return SendGetTicks(transport);
}

Result<EFI_GUID> IdentifyTpm() {
  if (TestForTpm12()) return Tpm12InstanceGuid;
  TRY(TRY(OpenTransport()).RequestLocality0());
  return Tpm20InstanceGuid;
}

EFI_STATUS ChangePlatformAuthAtEndOfPei(const EFI_PEI_SERVICES**, const EFI_PEI_NOTIFY_DESCRIPTOR*, void*) {
  if (FindGuidHob(TpmPresenceHob::kGuid) == nullptr && FindGuidHob(TpmPresenceHob::kOtherGuid) == nullptr) {
    return EFI_SUCCESS;
  }
  if (const auto transport = OpenTransport()) ProtectPlatformHierarchy(*transport);
  return EFI_SUCCESS;
}

}  // namespace

EFI_STATUS TpmMmioMapEntry() {
  EnablePmIoBlock();
  if (IsSevEsGuest()) Ignore(ShareMmioRange(kTpmBase, kTpmRangeSize));
  Ignore(InstallMarkerPpi<TpmRangeMappedPpi>());
  return EFI_ABORTED;
}

EFI_STATUS TpmProbeEntry() {
  EnablePmIoBlock();
  RecordInterface();
  if (const auto instance = IdentifyTpm()) {
    StorePcd(kPcdTpmInstance, *instance);
  } else {
    Ignore(InstallMarkerPpi<TpmAbsentPpi>());
  }
  return InstallMarkerPpi<TpmDecisionPpi>();
}

EFI_STATUS TpmHierarchyLockEntry() {
  static constexpr EFI_PEI_NOTIFY_DESCRIPTOR kNotify{kLastCallback, &EFI_PEI_END_OF_PEI_PHASE_PPI::kGuid,
                                                     ChangePlatformAuthAtEndOfPei};
  EnablePmIoBlock();
  RecordInterface();
  return CallGetBootMode() == BOOT_ON_S3_RESUME ? CallNotifyPpi(&kNotify) : EFI_SUCCESS;
}

Result<Transport> OpenTransport() { return Transport::Open(RecordedInterface(), LoadPcd(kPcdTpmCrbIdleBypass) != 0); }

}  // namespace lumvo::pei::tpm
