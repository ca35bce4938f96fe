// The runtime crypto driver's protocol as views and results.
#include "base/crypto/service/crypto_service.h"

#include "base/memory/byte_reader.h"
#include "base/services/protocol.h"

namespace lumvo::inline base::crypto {
namespace {

// Large enough for the state of every digest that the driver offers.
constexpr size_t kLargestHashState = 256;

}  // namespace

Result<CryptoService> CryptoService::Locate() {
  const auto* protocol = TRY(LocateProtocol<RuntimeCryptoProtocol>());
  if (protocol->Revision < RuntimeCryptoProtocol::kFirstRevision) return EFI_UNSUPPORTED;
  return CryptoService(*protocol);
}

Result<void> CryptoService::Hash(RuntimeCryptoHash algorithm, Bytes data, MutableBytes digest) const {
  const size_t state_size = protocol_->HashStateSize(algorithm);
  if (state_size == 0 || state_size > kLargestHashState) return EFI_UNSUPPORTED;
  alignas(16) uint8_t state[kLargestHashState];
  TRY(protocol_->HashStart(algorithm, state, state_size));
  TRY(protocol_->HashFeed(algorithm, state, state_size, data.data(), data.size()));
  return protocol_->HashFinish(algorithm, state, state_size, digest.data(), digest.size());
}

Result<void> CryptoService::AuthenticodeDigest(RuntimeCryptoHash algorithm, const AuthenticodeImage& image,
                                               MutableBytes digest) const {
  auto scratch = TRY(Vector<uint64_t>::ForOverwrite(image.SectionCount()));
  Digest state = TRY(StartDigest(algorithm));
  TRY(FeedAuthenticodeRanges(image, scratch, [&](Bytes range) { return state.Feed(range); }));
  return state.Finish(digest);
}

Result<CryptoService::Digest> CryptoService::StartDigest(RuntimeCryptoHash algorithm) const {
  const size_t state_size = protocol_->HashStateSize(algorithm);
  if (state_size == 0) return EFI_UNSUPPORTED;
  Digest digest(*protocol_, algorithm);
  digest.state_ = TRY(Buffer::OfSize(state_size));
  TRY(protocol_->HashStart(algorithm, digest.state_.data(), digest.state_.size()));
  return digest;
}

Result<void> CryptoService::Digest::Feed(Bytes data) {
  return protocol_->HashFeed(algorithm_, state_.data(), state_.size(), data.data(), data.size());
}

Result<void> CryptoService::Digest::Finish(MutableBytes digest) {
  return protocol_->HashFinish(algorithm_, state_.data(), state_.size(), digest.data(), digest.size());
}

bool CryptoService::IsCertificate(Bytes der) const {
  return protocol_->CheckCertificate(der.data(), der.size()) == EFI_SUCCESS;
}

Result<RuntimeCryptoCertificateFacts> CryptoService::CertificateFacts(Bytes der) const {
  if (protocol_->Revision < RuntimeCryptoProtocol::kCertificateFactsRevision) return EFI_UNSUPPORTED;
  RuntimeCryptoCertificateFacts facts;
  TRY(protocol_->GetCertificateFacts(der.data(), der.size(), &facts));
  return facts;
}

Result<void> CryptoService::HashCertificateTbs(RuntimeCryptoHash algorithm, Bytes der, MutableBytes digest) const {
  return protocol_->HashCertificateTbs(algorithm, der.data(), der.size(), digest.data(), digest.size());
}

Result<void> CryptoService::VerifyPkcs7Signature(Bytes signature, std::span<const Bytes> trusted, Bytes content) const {
  Vector<RuntimeCryptoBytes> anchors;
  TRY(anchors.Reserve(trusted.size()));
  for (const Bytes certificate : trusted) TRY(anchors.Append({certificate.data(), certificate.size()}));
  return protocol_->VerifyPkcs7(signature.data(), signature.size(), anchors.data(), anchors.size(),
                                content.empty() ? nullptr : content.data(), content.size());
}

Result<Buffer> CryptoService::SignedContent(Bytes signature) const {
  return QueryIntoBuffer([&](size_t* size, void* buffer) {
    return protocol_->GetSignedContent(signature.data(), signature.size(), buffer, size);
  });
}

Result<CryptoService::Chains> CryptoService::SignerChains(Bytes signature) const {
  Chains chains{.storage = TRY(QueryIntoBuffer([&](size_t* size, void* buffer) {
                  return protocol_->GetSignerChains(signature.data(), signature.size(), buffer, size);
                }))};
  ByteReader reader(chains.storage.View(), EFI_INVALID_PARAMETER);
  while (!reader.AtEnd()) {
    const auto size = TRY(reader.Read<uint32_t>());
    TRY(chains.certificates.Append(TRY(reader.Take(size))));
  }
  return chains;
}

}  // namespace lumvo::inline base::crypto
