// The digests of a measurement in each of the TPM's banks. The PEI phase hashes with OpenSSL's digests linked into
// its module; the DXE phase asks the runtime crypto driver, the core's one copy of them.
#pragma once

#include "base/memory/bytes.h"
#include "base/tpm/event_log.h"

namespace lumvo::firmware_core::tpm {

// The digest of the data in one bank's algorithm, of that algorithm's size.
using BankHash = Result<void> (*)(uint16_t algorithm, Bytes data, MutableBytes digest);

// Every bank of the bitmap that the firmware can hash; the others are left out.
Result<lumvo::tpm::DigestSet> DigestForBanks(uint32_t banks, Bytes data, BankHash hash);

}  // namespace lumvo::firmware_core::tpm
