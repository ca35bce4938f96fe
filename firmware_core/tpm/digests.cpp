// One pass of each bank's digest over the data.
#include "firmware_core/tpm/digests.h"

namespace lumvo::firmware_core::tpm {

Result<lumvo::tpm::DigestSet> DigestForBanks(uint32_t banks, Bytes data, BankHash hash) {
  lumvo::tpm::DigestSet set = lumvo::tpm::DigestSet::ForBanks(banks);
  for (auto& digest : std::span(set.digests).first(set.count)) {
    TRY(hash(digest.algorithm, data, std::span(digest.bytes).first(digest.View().size())));
  }
  return set;
}

}  // namespace lumvo::firmware_core::tpm
