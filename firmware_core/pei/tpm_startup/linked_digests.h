// The PEI phase's digests: OpenSSL's, linked into the module, with their states on the stack.
#pragma once

#include "base/memory/bytes.h"

namespace lumvo::firmware_core::pei::tpm_startup {

// EFI_UNSUPPORTED for an algorithm that is not SHA-1, SHA-256, SHA-384 or SHA-512.
Result<void> HashWithLinkedDigest(uint16_t algorithm, Bytes data, MutableBytes digest);

}  // namespace lumvo::firmware_core::pei::tpm_startup
