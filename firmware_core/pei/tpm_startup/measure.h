// PCR 0's measurements of the PEI phase: the version of the code that the machine trusts first, and the two volumes
// of the flash as it holds them.
#pragma once

#include "base/tpm/transport.h"

namespace lumvo::firmware_core::pei::tpm_startup {

// Extends each in every active bank that the firmware can hash and hands the records on in a TpmEventsHob.
Result<void> MeasureFirmware(const lumvo::tpm::Transport& transport, uint32_t banks);

// The banks of the TPM that are active, as TCG2's bitmap; EFI_DEVICE_ERROR for a TPM that does not say.
Result<uint32_t> ReadActiveBanks(const lumvo::tpm::Transport& transport);

}  // namespace lumvo::firmware_core::pei::tpm_startup
