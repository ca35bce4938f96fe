// Whether secure boot lets an image from outside the firmware's own volumes run: the decision over its signatures
// and the keys in db and dbx. It touches nothing: the cryptography comes through ImageCheckCrypto, which the core
// fills with its crypto driver and the tests with OpenSSL.
#pragma once

#include "base/containers/vector.h"
#include "base/crypto/service/crypto_service.h"
#include "firmware_core/security/image_signature.h"

namespace lumvo::firmware_core::security {

class ImageCheckCrypto {
 public:
  // The image's Authenticode digest. EFI_UNSUPPORTED for an algorithm that is not offered, or an image whose headers
  // do not allow one.
  virtual Result<void> ImageDigest(ImageHash hash, MutableBytes digest) = 0;
  // The digest of a certificate's to-be-signed part, as dbx names revoked certificates.
  virtual Result<void> CertificateDigest(ImageHash hash, Bytes der, MutableBytes digest) = 0;
  // EFI_SUCCESS when the SignedData signs the content and its signer's chain ends at one of the trusted certificates.
  virtual Result<void> VerifySignature(Bytes signature, std::span<const Bytes> trusted, Bytes content) = 0;

 protected:
  ~ImageCheckCrypto() = default;
};

enum class ImageVerdict : uint8_t {
  kAllowed,       // Signed by a key of db, or its digest is in db.
  kRevoked,       // Its digest, or a certificate of a matching signature's chain, is in dbx: EFI_ACCESS_DENIED.
  kUnauthorised,  // Neither: EFI_SECURITY_VIOLATION, with a handle that cannot be started.
};

// The PKCS#7 SignedData of each entry of a certificate table that carries one. A table that does not hold together
// carries none: the image counts as unsigned.
Vector<Bytes> SignaturesInCertificateTable(Bytes table);

// db and dbx are the stored lists. A signature counts when the digest that it names is the image's: then dbx may
// revoke it by any of its chain's certificates, and db may authorise it by the end of its chain. Image digests of
// any kind in dbx revoke; in db only SHA-256, SHA-384 and SHA-512 authorise. A failure of the cryptography other than
// a signature that does not verify is returned. With an authority asked for, an allowed image leaves there the entry
// of db that let it in, as EFI_SIGNATURE_DATA: the digest's entry, or the first certificate that its chain ends at.
Result<ImageVerdict> DecideImageLoad(std::span<const Bytes> signatures, Bytes db, Bytes dbx, ImageCheckCrypto& crypto,
                                     Buffer* authority = nullptr);

// The same for an image file, with the crypto driver. Headers that allow no Authenticode digest leave the image
// unsigned and without a digest.
Result<ImageVerdict> DecideImageFileLoad(Bytes file, Bytes db, Bytes dbx, const crypto::CryptoService& crypto,
                                         Buffer* authority = nullptr);

}  // namespace lumvo::firmware_core::security
