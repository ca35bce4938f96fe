// The digests of a measurement in each of the TPM's banks, with OpenSSL's digests, which allocate nothing.
#pragma once

#include "base/memory/bytes.h"
#include "base/tpm/event_log.h"

namespace lumvo::firmware_core::tpm {

// Every bank of the bitmap that the firmware can hash; the others are left out.
Result<lumvo::tpm::DigestSet> DigestForBanks(uint32_t banks, Bytes data);

}  // namespace lumvo::firmware_core::tpm
