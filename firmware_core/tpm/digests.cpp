// One pass of each digest over the data; the states live on the stack.
#include "firmware_core/tpm/digests.h"

#include <array>

#include "base/crypto/crypto.h"

namespace lumvo::firmware_core::tpm {
namespace {

using lumvo::tpm::DigestSet;

struct Digester {
  uint16_t algorithm;
  Result<void> (*start)(MutableBytes state);
  Result<void> (*feed)(MutableBytes state, Bytes data);
  Result<void> (*finish)(MutableBytes state, MutableBytes digest);
};

constexpr Digester kDigesters[] = {
    {TPM_ALG_SHA1, crypto::StartSha1, crypto::FeedSha1, crypto::FinishSha1},
    {TPM_ALG_SHA256, crypto::StartSha256, crypto::FeedSha256, crypto::FinishSha256},
    {TPM_ALG_SHA384, crypto::StartSha384, crypto::FeedSha384, crypto::FinishSha384},
    {TPM_ALG_SHA512, crypto::StartSha512, crypto::FeedSha512, crypto::FinishSha512},
};

// The largest of the states, SHA-512's, with room to spare; OpenSSL's states want eight-byte alignment.
constexpr size_t kStateSize = 256;

}  // namespace

Result<DigestSet> DigestForBanks(uint32_t banks, Bytes data) {
  DigestSet set = DigestSet::ForBanks(banks);
  for (auto& digest : std::span(set.digests).first(set.count)) {
    for (const Digester& digester : kDigesters) {
      if (digester.algorithm != digest.algorithm) continue;
      alignas(16) std::array<uint8_t, kStateSize> state;
      TRY(digester.start(state));
      TRY(digester.feed(state, data));
      TRY(digester.finish(state, std::span(digest.bytes).first(digest.View().size())));
    }
  }
  return set;
}

}  // namespace lumvo::firmware_core::tpm
