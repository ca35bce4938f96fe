// The runtime crypto driver as its callers call it: views and results over its protocol. The variable service and the
// image loader each hold one, and the key pages find one when they check a file; the driver is the firmware's one copy
// of OpenSSL, which none of them links.
#pragma once

#include "base/containers/buffer.h"
#include "base/containers/vector.h"
#include "base/formats/authenticode.h"
#include "uefi/lumvo/runtime_crypto.h"

namespace lumvo::inline base::crypto {

class CryptoService {
 public:
  explicit CryptoService(const RuntimeCryptoProtocol& protocol) : protocol_(&protocol) {}

  // The protocol, if the driver has installed it.
  static Result<CryptoService> Locate();

  // The digest of bytes in one go, with its state on the stack. EFI_UNSUPPORTED for an algorithm that is not offered.
  Result<void> Hash(RuntimeCryptoHash algorithm, Bytes data, MutableBytes digest) const;

  // A digest fed in pieces.
  class Digest {
   public:
    Result<void> Feed(Bytes data);
    Result<void> Finish(MutableBytes digest);

   private:
    friend class CryptoService;
    Digest(const RuntimeCryptoProtocol& protocol, RuntimeCryptoHash algorithm)
        : protocol_(&protocol), algorithm_(algorithm) {}

    const RuntimeCryptoProtocol* protocol_;
    RuntimeCryptoHash algorithm_;
    Buffer state_;
  };
  Result<Digest> StartDigest(RuntimeCryptoHash algorithm) const;

  // An image's Authenticode digest, over the ranges that base/formats/authenticode gives.
  Result<void> AuthenticodeDigest(RuntimeCryptoHash algorithm, const AuthenticodeImage& image,
                                  MutableBytes digest) const;

  // Exactly one DER certificate, with nothing after it.
  bool IsCertificate(Bytes der) const;
  // The key and name of the certificate that the bytes begin with; bytes after it are allowed. EFI_UNSUPPORTED from a
  // driver that predates the member.
  Result<RuntimeCryptoCertificateFacts> CertificateFacts(Bytes der) const;
  Result<void> HashCertificateTbs(RuntimeCryptoHash algorithm, Bytes der, MutableBytes digest) const;

  // As the protocol's VerifyPkcs7; empty content means the content that the signature carries.
  Result<void> VerifyPkcs7Signature(Bytes signature, std::span<const Bytes> trusted, Bytes content) const;
  Result<Buffer> SignedContent(Bytes signature) const;
  // The DER certificates of the signers' chains, as views into the buffer.
  struct Chains {
    Buffer storage;
    Vector<Bytes> certificates;
  };
  Result<Chains> SignerChains(Bytes signature) const;

  const RuntimeCryptoProtocol& Members() const { return *protocol_; }
  // Lets the caller convert its pointer to the protocol when addresses change.
  const RuntimeCryptoProtocol*& Protocol() { return protocol_; }

 private:
  const RuntimeCryptoProtocol* protocol_;
};

}  // namespace lumvo::inline base::crypto
