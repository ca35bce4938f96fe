// Each of OpenSSL's digests as base/crypto offers it; none allocates.
#include "firmware_core/pei/tpm_startup/linked_digests.h"

#include <array>

#include "base/crypto/crypto.h"
#include "uefi/industry/tpm.h"

namespace lumvo::firmware_core::pei::tpm_startup {
namespace {

// Hashes a buffer in one call: a table maps the TPM's algorithm number to three functions, which
// run in turn over one state on the stack. The first step that fails ends the hash with its error.
struct Digester {
  uint16_t algorithm;
  Result<void> (*start)(MutableBytes state);
  Result<void> (*feed)(MutableBytes state, Bytes data);
  Result<void> (*finish)(MutableBytes state, MutableBytes digest);
};

// A new algorithm needs just a row here, as long as its state fits kStateSize.
constexpr Digester kDigesters[] = {
    {TPM_ALG_SHA1, crypto::StartSha1, crypto::FeedSha1, crypto::FinishSha1},
    {TPM_ALG_SHA256, crypto::StartSha256, crypto::FeedSha256, crypto::FinishSha256},
    {TPM_ALG_SHA384, crypto::StartSha384, crypto::FeedSha384, crypto::FinishSha384},
    {TPM_ALG_SHA512, crypto::StartSha512, crypto::FeedSha512, crypto::FinishSha512},
};

// Room for the largest state, SHA-512's; OpenSSL's states want eight-byte alignment.
constexpr size_t kStateSize = 256;

}  // namespace

Result<void> HashWithLinkedDigest(uint16_t algorithm, Bytes data, MutableBytes digest) {
  for (const Digester& digester : kDigesters) {
    if (digester.algorithm != algorithm) continue;
    // Left uninitialized, because start fills it before feed reads it.
    alignas(16) std::array<uint8_t, kStateSize> state;
    TRY(digester.start(state));
    TRY(digester.feed(state, data));
    // The caller sizes the digest for the algorithm: SHA-256 gives 32 bytes, SHA-512 gives 64.
    return digester.finish(state, digest);
  }
  return EFI_UNSUPPORTED;
}

}  // namespace lumvo::firmware_core::pei::tpm_startup
