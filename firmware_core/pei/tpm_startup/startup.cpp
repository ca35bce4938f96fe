// On resume the TPM gets back the state that the operating system had it save, if it did; after a start from
// clear, PCR 0 gets the phase's measurements.
#include "firmware_core/pei/tpm_startup/startup.h"

#include "base/tpm/commands.h"
#include "firmware_core/pei/tpm_startup/measure.h"
#include "pei/lib/hobs.h"
#include "pei/lib/pcd.h"
#include "pei/tpm/modules.h"

namespace lumvo::firmware_core::pei::tpm_startup {

using namespace lumvo::pei;

// The HOB comes first: however the start goes, the platform hierarchy must not be left open.
EFI_STATUS TpmStartupEntry() {
  if (LoadPcd(kPcdTpmInstance) != Tpm20InstanceGuid) return EFI_UNSUPPORTED;
  if (AddGuidHob(TpmPresenceHob::kGuid, 0) == nullptr) return EFI_OUT_OF_RESOURCES;
  const lumvo::tpm::Transport transport = TRY(lumvo::pei::tpm::OpenTransport());
  if (CallGetBootMode() == BOOT_ON_S3_RESUME && lumvo::tpm::SendStartup(transport, TPM_SU_STATE)) return EFI_SUCCESS;
  TRY(lumvo::tpm::SendStartup(transport, TPM_SU_CLEAR));
  // A TPM that cannot be measured into is started all the same; the DXE phase then finds no banks and measures
  // nothing either.
  if (const auto banks = ReadActiveBanks(transport))
    Ignore(MeasureFirmware(transport, *banks & lumvo::tpm::kHashableBanks));
  return EFI_SUCCESS;
}

}  // namespace lumvo::firmware_core::pei::tpm_startup
