// The protocol's members: checked arguments, then the wrapper.
#include "firmware_core/security/crypto_image/operations.h"

#include "base/containers/vector.h"
#include "base/crypto/crypto.h"

namespace lumvo::firmware_core::security::crypto_image {
namespace {

// One algorithm's functions, so that the operations below pick a row once and need no switch of
// their own.
struct HashFunctions {
  size_t (*state_size)();
  Result<void> (*start)(MutableBytes state);
  Result<void> (*feed)(MutableBytes state, Bytes data);
  Result<void> (*finish)(MutableBytes state, MutableBytes digest);
  // Its row of the certificate-hash table, or none.
  std::optional<size_t> certificate_hash;
};

// Indexed by RuntimeCryptoHash.
constexpr HashFunctions kHashes[] = {
    {crypto::Sha1StateSize, crypto::StartSha1, crypto::FeedSha1, crypto::FinishSha1, std::nullopt},
    {crypto::Sha256StateSize, crypto::StartSha256, crypto::FeedSha256, crypto::FinishSha256, 1},
    {crypto::Sha384StateSize, crypto::StartSha384, crypto::FeedSha384, crypto::FinishSha384, 2},
    {crypto::Sha512StateSize, crypto::StartSha512, crypto::FeedSha512, crypto::FinishSha512, 3},
    {crypto::Sha224StateSize, crypto::StartSha224, crypto::FeedSha224, crypto::FinishSha224, std::nullopt},
};

// Null for a value outside the table, which each caller must test. There are five rows, so 4 finds
// SHA-224 and 5 finds nothing.
const HashFunctions* HashOf(RuntimeCryptoHash algorithm) {
  const auto index = static_cast<size_t>(algorithm);
  return index < std::size(kHashes) ? &kHashes[index] : nullptr;
}

// GetCertificateFacts lets the wrapper write straight into the protocol's CommonName, so the two
// limits must agree.
static_assert(RuntimeCryptoCertificateFacts::kCommonNameLimit == crypto::kCommonNameLimit);

// Turns a null pointer into an empty view and drops the size, so callers first refuse null with a
// size other than 0.
Bytes Input(const void* data, size_t size) { return data == nullptr ? Bytes() : BytesAt(data, size); }

}  // namespace

// There is no status to return here, so 0 stands for an algorithm that is not supported.
size_t HashStateSize(RuntimeCryptoHash algorithm) {
  const HashFunctions* hash = HashOf(algorithm);
  return hash == nullptr ? 0 : hash->state_size();
}

// The state lies in the caller's memory and nothing is kept here between calls. A hash therefore
// runs through HashStart, any number of HashFeed and then HashFinish, with the same algorithm and
// state each time.
EFI_STATUS HashStart(RuntimeCryptoHash algorithm, void* state, size_t state_size) {
  const HashFunctions* hash = HashOf(algorithm);
  if (hash == nullptr) return EFI_UNSUPPORTED;
  if (state == nullptr) return EFI_INVALID_PARAMETER;
  return hash->start(MutableBytesAt(state, state_size)).Status();
}

EFI_STATUS HashFeed(RuntimeCryptoHash algorithm, void* state, size_t state_size, const void* data, size_t size) {
  const HashFunctions* hash = HashOf(algorithm);
  if (hash == nullptr) return EFI_UNSUPPORTED;
  // Feeding nothing is allowed, even with a null pointer; null with a size is not.
  if (state == nullptr || (data == nullptr && size != 0)) return EFI_INVALID_PARAMETER;
  return hash->feed(MutableBytesAt(state, state_size), Input(data, size)).Status();
}

EFI_STATUS HashFinish(RuntimeCryptoHash algorithm, void* state, size_t state_size, void* digest, size_t digest_size) {
  const HashFunctions* hash = HashOf(algorithm);
  if (hash == nullptr) return EFI_UNSUPPORTED;
  if (state == nullptr || digest == nullptr) return EFI_INVALID_PARAMETER;
  return hash->finish(MutableBytesAt(state, state_size), MutableBytesAt(digest, digest_size)).Status();
}

EFI_STATUS CheckCertificate(const void* der, size_t size) {
  return der != nullptr && crypto::IsOneDerCertificate(BytesAt(der, size)) ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

EFI_STATUS HashCertificateTbs(RuntimeCryptoHash algorithm, const void* der, size_t size, void* digest,
                              size_t digest_size) {
  const HashFunctions* hash = HashOf(algorithm);
  // SHA-1 and SHA-224 have no row in the certificate table, so they are refused here although the
  // plain hash functions take them.
  if (hash == nullptr || !hash->certificate_hash) return EFI_UNSUPPORTED;
  const crypto::CertHashAlgorithm& row = crypto::kCertHashAlgorithmTable[*hash->certificate_hash];
  // The digest's length comes from the table's row. A larger buffer is accepted, a smaller one
  // refused before anything is hashed.
  if (der == nullptr || digest == nullptr || digest_size < row.digest_size) return EFI_INVALID_PARAMETER;
  return crypto::HashCertificateTbs(MutableBytesAt(digest, digest_size), *hash->certificate_hash, BytesAt(der, size))
      .Status();
}

// No trusted certificates and no content are both valid input, as null with a count or size of 0;
// the wrapper then gets empty views and decides. The signature must not be null.
EFI_STATUS VerifyPkcs7(const void* signature, size_t signature_size, const RuntimeCryptoBytes* trusted,
                       size_t trusted_count, const void* content, size_t content_size) {
  if (signature == nullptr || (trusted == nullptr && trusted_count != 0) || (content == nullptr && content_size != 0)) {
    return EFI_INVALID_PARAMETER;
  }
  // Views of the caller's certificates, not copies, so the caller's memory must stay unchanged
  // until the call returns.
  Vector<Bytes> anchors;
  // Room for all entries is taken at once, so a lack of memory shows before the first entry is
  // read.
  if (!anchors.Reserve(trusted_count)) return EFI_OUT_OF_RESOURCES;
  for (const RuntimeCryptoBytes& each : std::span(trusted, trusted_count)) {
    if (each.Data == nullptr) return EFI_INVALID_PARAMETER;
    if (!anchors.Append(BytesAt(each.Data, each.Size))) return EFI_OUT_OF_RESOURCES;
  }
  return crypto::VerifyPkcs7Signature(BytesAt(signature, signature_size), anchors.View(), Input(content, content_size))
      .Status();
}

// On entry content_size is the room at content, and CopyToCaller gets it by reference to update.
// Content is not tested for null here but handed on together with the size.
EFI_STATUS GetSignedContent(const void* signature, size_t signature_size, void* content, size_t* content_size) {
  if (signature == nullptr || content_size == nullptr) return EFI_INVALID_PARAMETER;
  // The result belongs to this buffer, which is gone on return, so it has to be copied out. A
  // failure to parse returns the wrapper's own status and leaves content_size alone.
  const Buffer found = TRY(crypto::SignedContent(BytesAt(signature, signature_size)));
  return CopyToCaller(found.View(), *content_size, content).Status();
}

// Follows the same size convention as GetSignedContent.
EFI_STATUS GetSignerChains(const void* signature, size_t signature_size, void* certificates, size_t* size) {
  if (signature == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;
  const Buffer chains = TRY(crypto::SignerChains(BytesAt(signature, signature_size)));
  return CopyToCaller(chains.View(), *size, certificates).Status();
}

EFI_STATUS GetCertificateFacts(const void* der, size_t size, RuntimeCryptoCertificateFacts* facts) {
  if (der == nullptr || facts == nullptr) return EFI_INVALID_PARAMETER;
  // Decoding comes before facts is cleared, so a certificate that cannot be decoded leaves the
  // caller's structure as it was.
  const crypto::Certificate certificate = TRY(crypto::DecodeDerCertificate(BytesAt(der, size)));
  *facts = {};
  // A certificate without an RSA key is no error: KeyIsRsa and RsaModulusSize stay 0 from the
  // clearing above, and the name is still filled in.
  if (const auto key = crypto::RsaKeyFromCertificate(certificate)) {
    facts->KeyIsRsa = 1;
    facts->RsaModulusSize = static_cast<uint32_t>(crypto::RsaModulusSize(*key));
  }
  facts->CommonNameSize = static_cast<uint32_t>(crypto::CopyCommonName(certificate, facts->CommonName));
  return EFI_SUCCESS;
}

namespace {

// The plain operations, called directly. The runtime driver's table wraps the same functions in
// Kept, which runs each one through PristineData.
constexpr RuntimeCryptoProtocol kOperations{
    .Revision = RuntimeCryptoProtocol::kRevision,
    .HashStateSize = HashStateSize,
    .HashStart = HashStart,
    .HashFeed = HashFeed,
    .HashFinish = HashFinish,
    .CheckCertificate = CheckCertificate,
    .HashCertificateTbs = HashCertificateTbs,
    .VerifyPkcs7 = VerifyPkcs7,
    .GetSignedContent = GetSignedContent,
    .GetSignerChains = GetSignerChains,
    .GetCertificateFacts = GetCertificateFacts,
};

}  // namespace

const RuntimeCryptoProtocol& Operations() { return kOperations; }

}  // namespace lumvo::firmware_core::security::crypto_image
