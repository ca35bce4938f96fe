// The commands that the firmware sends to the TPM. Each fails as the transport does.
#pragma once

#include "base/tpm/event_log.h"
#include "base/tpm/transport.h"

namespace lumvo::inline base::tpm {

// Succeeds if a TPM 1.2 responds, even with an error: that is all that one can do before it is started.
Result<void> SendGetTicks(const Transport& transport);

// The type is TPM_SU_CLEAR or TPM_SU_STATE. EFI_DEVICE_ERROR when the TPM refuses, unless it has been started before.
Result<void> SendStartup(const Transport& transport, uint16_t type);

// In this machine's byte order. EFI_DEVICE_ERROR for a refusal and for a list that is not sound.
Result<TPML_PCR_SELECTION> ReadActivePcrBanks(const Transport& transport);

// Replaces the platform hierarchy's empty password by one that nobody knows. A TPM that has restored its saved state
// still has the last such password, and refuses.
void ProtectPlatformHierarchy(const Transport& transport);

// Extends one PCR in every bank of the set. EFI_DEVICE_ERROR when the TPM refuses.
Result<void> ExtendPcr(const Transport& transport, uint32_t pcr, const DigestSet& digests);

// These act with the platform hierarchy's empty password, which only the firmware has, until it locks the hierarchy.
// EFI_DEVICE_ERROR when the TPM refuses.
Result<void> SendClearControl(const Transport& transport, bool disable);
Result<void> SendClear(const Transport& transport);
Result<void> SendChangeEps(const Transport& transport);
// The hierarchy is TPM_RH_OWNER or TPM_RH_ENDORSEMENT; the TPM enables both again at its next start.
Result<void> SendHierarchyControl(const Transport& transport, uint32_t hierarchy, bool enable);
// Gives every PCR to the banks of TCG2's bitmap and none to the TPM's other banks, from the next reset on.
Result<void> SendPcrAllocate(const Transport& transport, const TPML_PCR_SELECTION& supported, uint32_t banks);

// What TCG2's capability reports of the TPM itself.
struct TpmProperties {
  uint32_t manufacturer = 0;
  uint32_t firmware_version_1 = 0;
  uint32_t firmware_version_2 = 0;
  uint32_t pcr_count = 0;
  uint32_t max_command_size = 0;
  uint32_t max_response_size = 0;
};

// The fixed properties, each only as far as the response holds it. EFI_DEVICE_ERROR for a refusal.
Result<TpmProperties> ReadTpmProperties(const Transport& transport);

}  // namespace lumvo::inline base::tpm
