// The firmware's one copy of its cryptography: a runtime driver that the variable service and the image loader call,
// before and after the boot services end. No call leaves anything behind in it: its writable data is put back as it
// was after each one, so no state of a check reaches the next, and nothing in it keeps an address across the move to
// virtual addresses. Its members may be called at runtime, but not from two processors at once.
#pragma once

#include "uefi/types.h"

struct RuntimeCryptoBytes {
  const uint8_t* Data;
  size_t Size;
};
static_assert(sizeof(RuntimeCryptoBytes) == 16);

// What the key pages check and show of a certificate.
struct RuntimeCryptoCertificateFacts {
  static constexpr size_t kCommonNameLimit = 255;

  BOOLEAN KeyIsRsa;
  uint8_t Reserved[3];
  // The modulus in bytes, rounded up; 0 for a key that is not RSA or has no modulus.
  uint32_t RsaModulusSize;
  // The subject's common name as its bytes stand in the certificate, cut at kCommonNameLimit; 0 when it names none.
  uint32_t CommonNameSize;
  char CommonName[kCommonNameLimit + 1];
};
static_assert(sizeof(RuntimeCryptoCertificateFacts) == 268);

enum class RuntimeCryptoHash : uint32_t {
  kSha1 = 0,
  kSha256 = 1,
  kSha384 = 2,
  kSha512 = 3,
  kSha224 = 4,  // Only for images' digests, which dbx may name.
};

struct RuntimeCryptoProtocol {
  static constexpr EFI_GUID kGuid = "ABBE6C9E-F8E7-41C0-BBF6-7F1148E1EB80"_guid;
  static constexpr uint64_t kFirstRevision = 0x00010000;
  // Adds GetCertificateFacts.
  static constexpr uint64_t kCertificateFactsRevision = 0x00010001;
  static constexpr uint64_t kRevision = kCertificateFactsRevision;

  uint64_t Revision;

  // A digest keeps its state in memory of the caller, of this size, which may move between calls; 0 for an algorithm
  // that is not offered. EFI_INVALID_PARAMETER for a state that is too small or misaligned, EFI_BUFFER_TOO_SMALL for a
  // digest shorter than the algorithm's, EFI_UNSUPPORTED for an algorithm that is not offered.
  size_t (*HashStateSize)(RuntimeCryptoHash algorithm);
  EFI_STATUS (*HashStart)(RuntimeCryptoHash algorithm, void* state, size_t state_size);
  EFI_STATUS (*HashFeed)(RuntimeCryptoHash algorithm, void* state, size_t state_size, const void* data, size_t size);
  EFI_STATUS (*HashFinish)(RuntimeCryptoHash algorithm, void* state, size_t state_size, void* digest,
                           size_t digest_size);

  // EFI_SUCCESS when the bytes are exactly one DER X.509 certificate; EFI_INVALID_PARAMETER otherwise.
  EFI_STATUS (*CheckCertificate)(const void* der, size_t size);

  // The digest of a certificate's to-be-signed part, as revocations by certificate digest name it. SHA-1 is not
  // offered here.
  EFI_STATUS (*HashCertificateTbs)(RuntimeCryptoHash algorithm, const void* der, size_t size, void* digest,
                                   size_t digest_size);

  // Checks a DER PKCS#7 SignedData, with or without its ContentInfo, over the content given or, when there is none
  // (null and 0), over the content that it carries. The signer's chain must end at one of the trusted DER
  // certificates, any of which may be an intermediate; validity times and purposes are not checked.
  // EFI_SECURITY_VIOLATION when it does not verify; EFI_INVALID_PARAMETER when the signature or a trusted certificate
  // does not decode; EFI_OUT_OF_RESOURCES when the driver's heap does not suffice.
  EFI_STATUS (*VerifyPkcs7)(const void* signature, size_t signature_size, const RuntimeCryptoBytes* trusted,
                            size_t trusted_count, const void* content, size_t content_size);

  // The content that a SignedData carries: the bytes of a data content, or the whole DER encoding of content of
  // another type (an image's indirect data). EFI_NOT_FOUND when it carries none; EFI_BUFFER_TOO_SMALL with the size
  // needed.
  EFI_STATUS (*GetSignedContent)(const void* signature, size_t signature_size, void* content, size_t* content_size);

  // The certificates of the signers' chains as far as the SignedData carries them: each signer's certificate, then its
  // issuer among the carried ones, and so on. Each is a 32-bit size and then that many bytes of DER, one after
  // another. EFI_BUFFER_TOO_SMALL with the size needed; EFI_INVALID_PARAMETER when the signature does not decode.
  EFI_STATUS (*GetSignerChains)(const void* signature, size_t signature_size, void* certificates, size_t* size);

  // From kCertificateFactsRevision. EFI_SUCCESS, with the facts, when the bytes begin with a DER X.509 certificate:
  // bytes after it are allowed, as the key files that users enrol may carry them, where CheckCertificate refuses
  // them. EFI_INVALID_PARAMETER when they do not begin with one, or are of 2 GiB or more.
  EFI_STATUS (*GetCertificateFacts)(const void* der, size_t size, RuntimeCryptoCertificateFacts* facts);
};

// What the image loader tells the variable service when the first image from outside the firmware's own volumes is
// about to start: from then until reset "CustomMode" and "SecureBootEnable" are EFI_WRITE_PROTECTED. Installed by
// the runtime services' image.
struct SecureBootSwitchLockProtocol {
  static constexpr EFI_GUID kGuid = "BC5DECC2-F2C5-4998-B138-D383AD92104F"_guid;

  // Idempotent; always EFI_SUCCESS.
  EFI_STATUS (*LockModeSwitches)();
};
