// Physical-presence requests: what the setup page or the operating system (through QEMU's ACPI) left in the host's
// area is carried out at the next boot, before the platform hierarchy is locked, and answered in the same area.
// Operations that give up what the TPM holds wait for the console's confirmation.
#pragma once

#include <optional>

#include "base/tpm/transport.h"

namespace lumvo::firmware_core::tpm {

// Whether owner and endorsement hierarchies stay disabled, as the last hierarchy request left it.
struct HierarchySetting {
  bool owner_disabled = false;
  bool endorsement_disabled = false;
};

// What becomes of a request, decided from it alone and the banks of the TPM.
struct PresenceDecision {
  enum Kind { kAnswer, kSetting, kConfirm } kind;
  uint32_t response = 0;          // For kAnswer.
  HierarchySetting setting = {};  // For kSetting.
};
PresenceDecision DecidePresenceRequest(uint32_t operation, uint32_t parameter, uint32_t supported_banks);

// At the boot selection's start, once the consoles are there. Without a started TPM 2.0 nothing happens; a PCR
// allocation that the TPM takes resets the machine.
void CarryOutPresenceRequests();

// A bank that the firmware cannot hash (SM3_256) would hold PCRs that nothing extends: it is given up, and the machine
// resets once for that to take effect. If the TPM keeps the bank all the same, it stays.
void GiveUpUnhashableBanks(const lumvo::tpm::Transport& transport, uint32_t active_banks);

// TCG2's SetActivePcrBanks: leaves the request for the next boot. EFI_UNSUPPORTED without the host's area.
Result<void> RequestActivePcrBanks(uint32_t banks);
// The last request and its answer; nothing when the last one was not about the banks.
Result<std::optional<uint32_t>> ReadResultOfPcrBanksRequest();

}  // namespace lumvo::firmware_core::tpm
