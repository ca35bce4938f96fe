// Whatever bytes are taken for an image's signature or certificate table, everything read from them lies inside
// them: what was signed inside the signature, the digest inside what was signed, each certificate a sequence.
#include <functional>

#include "firmware_core/security/image_verification.h"
#include "tests/fuzz/fuzz.h"

using namespace lumvo;
using namespace firmware_core::security;
using tests::Require;

namespace {

bool Inside(Bytes part, Bytes whole) {
  const std::less_equal<const uint8_t*> at_most;
  return part.empty() ||
         (at_most(whole.data(), part.data()) && at_most(part.data() + part.size(), whole.data() + whole.size()));
}

}  // namespace

FUZZ(input) {
  if (const auto signature = ReadImageSignature(input)) {
    Require(Inside(signature->signed_content, input) && Inside(signature->digest, signature->signed_content));
    Require(!signature->hash || signature->digest.size() == DigestSizeOf(*signature->hash));
    for (const Bytes certificate : signature->certificates) {
      Require(Inside(certificate, input) && !certificate.empty() && certificate[0] == 0x30);
    }
  }
  for (const Bytes signature : SignaturesInCertificateTable(input)) Require(Inside(signature, input));
}
