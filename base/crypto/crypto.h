// The one wrapper over OpenSSL: digests in storage that the caller owns, certificates decoded from DER, their RSA keys
// and names, the digest of a certificate's to-be-signed part, and PKCS#7 signatures checked against trusted
// certificates. Nothing else calls OpenSSL, whose headers stay inside crypto.cpp. OpenSSL starts at the first call.
#pragma once

#include <array>
#include <span>

#include "base/containers/vector.h"
#include "base/memory/bytes.h"
#include "base/text/text.h"

struct x509_st;
struct evp_pkey_st;

namespace lumvo::inline base::crypto {

// Each digest keeps its state in a buffer of its state size, which the caller owns and may move between calls.
// Starting fails for a buffer that is too small; finishing for a digest buffer shorter than the digest.
size_t Md5StateSize();
Result<void> StartMd5(MutableBytes state);
Result<void> FeedMd5(MutableBytes state, Bytes data);
Result<void> FinishMd5(MutableBytes state, MutableBytes digest);

size_t Sha1StateSize();
Result<void> StartSha1(MutableBytes state);
Result<void> FeedSha1(MutableBytes state, Bytes data);
Result<void> FinishSha1(MutableBytes state, MutableBytes digest);

// Only for revocations by an image's digest: no key is named by SHA-224.
size_t Sha224StateSize();
Result<void> StartSha224(MutableBytes state);
Result<void> FeedSha224(MutableBytes state, Bytes data);
Result<void> FinishSha224(MutableBytes state, MutableBytes digest);

size_t Sha256StateSize();
Result<void> StartSha256(MutableBytes state);
Result<void> FeedSha256(MutableBytes state, Bytes data);
Result<void> FinishSha256(MutableBytes state, MutableBytes digest);

size_t Sha384StateSize();
Result<void> StartSha384(MutableBytes state);
Result<void> FeedSha384(MutableBytes state, Bytes data);
Result<void> FinishSha384(MutableBytes state, MutableBytes digest);

size_t Sha512StateSize();
Result<void> StartSha512(MutableBytes state);
Result<void> FeedSha512(MutableBytes state, Bytes data);
Result<void> FinishSha512(MutableBytes state, MutableBytes digest);

inline constexpr size_t kMd5DigestSize = 16;
inline constexpr size_t kSha1DigestSize = 20;
inline constexpr size_t kSha224DigestSize = 28;
inline constexpr size_t kSha256DigestSize = 32;
inline constexpr size_t kSha384DigestSize = 48;
inline constexpr size_t kSha512DigestSize = 64;
inline constexpr size_t kLargestDigestSize = kSha512DigestSize;

// A hash algorithm of certificate digests and of image digests, with the DER form of its object identifier. One
// without functions is named in lists but never hashed with.
struct CertHashAlgorithm {
  Text name;
  size_t digest_size;
  std::array<uint8_t, 9> oid;
  size_t (*state_size)();
  Result<void> (*start)(MutableBytes state);
  Result<void> (*feed)(MutableBytes state, Bytes data);
  Result<void> (*finish)(MutableBytes state, MutableBytes digest);

  bool CanHash() const { return start != nullptr; }
};

// Indexed by the dbx certificate format and by the certificate-hash list types.
inline constexpr std::array<CertHashAlgorithm, 4> kCertHashAlgorithmTable{{
    {u"SHA224",
     kSha224DigestSize,
     {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x04},
     nullptr,
     nullptr,
     nullptr,
     nullptr},
    {u"SHA256",
     kSha256DigestSize,
     {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01},
     Sha256StateSize,
     StartSha256,
     FeedSha256,
     FinishSha256},
    {u"SHA384",
     kSha384DigestSize,
     {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02},
     Sha384StateSize,
     StartSha384,
     FeedSha384,
     FinishSha384},
    {u"SHA512",
     kSha512DigestSize,
     {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03},
     Sha512StateSize,
     StartSha512,
     FeedSha512,
     FinishSha512},
}};

// The digest of bytes in one go, with state from the pool. EFI_UNSUPPORTED for an algorithm without functions.
Result<void> HashBytes(const CertHashAlgorithm& algorithm, Bytes data, MutableBytes digest);

// Bytes from OpenSSL's random generator, which seeds itself from the platform at its first use.
Result<void> RandomBytes(MutableBytes buffer);

// An X.509 certificate as OpenSSL holds it.
class Certificate {
 public:
  Certificate(Certificate&& other) noexcept : certificate_(std::exchange(other.certificate_, nullptr)) {}
  Certificate& operator=(Certificate&& other) noexcept;
  ~Certificate();

  x509_st* Get() const { return certificate_; }

 private:
  friend Result<Certificate> DecodeDerCertificate(Bytes der);
  explicit Certificate(x509_st* certificate) : certificate_(certificate) {}

  x509_st* certificate_;
};

// An RSA public key.
class RsaKey {
 public:
  RsaKey(RsaKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  RsaKey& operator=(RsaKey&& other) noexcept;
  ~RsaKey();

  evp_pkey_st* Get() const { return key_; }

 private:
  friend Result<RsaKey> RsaKeyFromCertificate(const Certificate& certificate);
  explicit RsaKey(evp_pkey_st* key) : key_(key) {}

  evp_pkey_st* key_;
};

// EFI_INVALID_PARAMETER for bytes that are empty, of 2 GiB or more, or no certificate.
Result<Certificate> DecodeDerCertificate(Bytes der);
// EFI_UNSUPPORTED when the certificate's key is of another kind.
Result<RsaKey> RsaKeyFromCertificate(const Certificate& certificate);
// The modulus in bytes, rounded up; 0 for a key without one.
size_t RsaModulusSize(const RsaKey& key);

inline constexpr size_t kCommonNameLimit = 255;
// The subject's common name as its bytes stand, cut at 255 and followed by a zero; its length, 0 when it names none.
size_t CopyCommonName(const Certificate& certificate, std::span<char, kCommonNameLimit + 1> name);

// The digest of the certificate's to-be-signed part with a row of kCertHashAlgorithmTable that can hash. Outer and
// inner headers must be sequences, and the part must lie inside the bytes; else EFI_INVALID_PARAMETER.
Result<void> HashCertificateTbs(MutableBytes digest, size_t algorithm, Bytes der);

// Checks a DER PKCS#7 SignedData, with or without its ContentInfo, over the given content (or over the content that
// it carries, when none is given): its signer's chain must end at one of the trusted DER certificates, of which any
// may be an intermediate. Validity times and purposes are not checked. EFI_SECURITY_VIOLATION when it does not verify;
// EFI_INVALID_PARAMETER when the signature or a trusted certificate does not decode.
Result<void> VerifyPkcs7Signature(Bytes signature, std::span<const Bytes> trusted, Bytes content);

// Whether the bytes are one DER certificate, with nothing after it.
bool IsOneDerCertificate(Bytes der);

// The content that a SignedData, with or without its ContentInfo, carries: the bytes of a data content, or the whole
// DER encoding of content of another type. EFI_NOT_FOUND when there is none; EFI_INVALID_PARAMETER when the signature
// does not decode.
Result<Buffer> SignedContent(Bytes signature);

// The certificates of the signers' chains as far as the SignedData carries them: each signer's certificate, then its
// issuer among the carried ones, and so on, each as a 32-bit size and its DER. Empty when no signer's certificate is
// carried.
Result<Buffer> SignerChains(Bytes signature);

}  // namespace lumvo::inline base::crypto
