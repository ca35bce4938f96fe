// The order of the checks: dbx before db, so that no key of db can let through what dbx revokes; a digest's lookup
// before a signature's check, which costs far more; and each digest of the image made once, at its first use.
#include "firmware_core/security/image_verification.h"

#include <algorithm>
#include <array>

#include "base/formats/authenticode.h"
#include "firmware_core/security/signature_lists.h"
#include "uefi/signature_lists.h"

namespace lumvo::firmware_core::security {
namespace {

using Digest = std::array<uint8_t, 64>;

struct HashList {
  EFI_GUID type;
  ImageHash hash;
};

constexpr HashList kImageHashLists[] = {
    {EFI_CERT_SHA1_GUID, ImageHash::kSha1},     {EFI_CERT_SHA224_GUID, ImageHash::kSha224},
    {EFI_CERT_SHA256_GUID, ImageHash::kSha256}, {EFI_CERT_SHA384_GUID, ImageHash::kSha384},
    {EFI_CERT_SHA512_GUID, ImageHash::kSha512},
};
constexpr HashList kCertificateHashLists[] = {
    {EFI_CERT_X509_SHA256_GUID, ImageHash::kSha256},
    {EFI_CERT_X509_SHA384_GUID, ImageHash::kSha384},
    {EFI_CERT_X509_SHA512_GUID, ImageHash::kSha512},
};

// SHA-1 and SHA-224 are too weak to let an image in; they may still keep one out.
constexpr bool Authorises(ImageHash hash) { return hash != ImageHash::kSha1 && hash != ImageHash::kSha224; }

const HashList* Find(std::span<const HashList> lists, const EFI_GUID& type) {
  const auto found = std::ranges::find(lists, type, &HashList::type);
  return found == lists.end() ? nullptr : &*found;
}

// The entry whose data begins with the digest: a certificate's digest is followed by its revocation time.
std::optional<Bytes> EntryHolding(const SignatureList& list, Bytes digest) {
  for (size_t index = 0; index < list.Count(); ++index) {
    const Bytes data = list.DataOf(index);
    if (data.size() >= digest.size() && std::ranges::equal(data.first(digest.size()), digest)) return list.Entry(index);
  }
  return std::nullopt;
}

bool ListHolds(const SignatureList& list, Bytes digest) { return EntryHolding(list, digest).has_value(); }

class Check {
 public:
  Check(ImageCheckCrypto& crypto, Vector<SignatureList> db, Vector<SignatureList> dbx)
      : crypto_(crypto), db_(std::move(db)), dbx_(std::move(dbx)) {}

  // With an authority asked for, the entry of db that let the image in, its owner and its data, goes there.
  Result<ImageVerdict> Decide(std::span<const Bytes> signatures, Buffer* authority) {
    if (TRY(ImageHashIsIn(dbx_, true))) return ImageVerdict::kRevoked;
    const Vector<Bytes> db_certificates = TRY(CertificatesOf(db_));
    const Vector<Bytes> dbx_certificates = TRY(CertificatesOf(dbx_));
    // Every signature of the image is looked at for revocations, even when db already names it.
    std::optional<Bytes> entry = TRY(ImageHashEntryIn(db_, false));
    bool allowed = entry.has_value();
    for (const Bytes bytes : signatures) {
      const auto signature = ReadImageSignature(bytes);
      if (!signature || !TRY(NamesThisImage(*signature))) continue;
      if (TRY(IsRevoked(*signature, db_certificates, dbx_certificates))) return ImageVerdict::kRevoked;
      if (allowed || !TRY(Verifies(*signature, db_certificates))) continue;
      allowed = true;
      if (authority != nullptr) entry = TRY(AuthorisingCertificate(*signature));
    }
    if (!allowed) return ImageVerdict::kUnauthorised;
    if (authority != nullptr && entry) *authority = TRY(Buffer::CopyOf(*entry));
    return ImageVerdict::kAllowed;
  }

 private:
  // The image's digest of that kind; none when it cannot be made.
  Result<std::optional<Bytes>> ImageDigest(ImageHash hash) {
    auto& slot = image_digests_[static_cast<size_t>(hash)];
    const Bytes digest = Bytes(slot.digest).first(DigestSizeOf(hash));
    if (!slot.made) {
      const Result<void> made = crypto_.ImageDigest(hash, MutableBytes(slot.digest).first(digest.size()));
      if (!made && made.error() != EFI_UNSUPPORTED) return made.error();
      slot.made = true;
      slot.exists = made.has_value();
    }
    return slot.exists ? std::optional(digest) : std::nullopt;
  }

  Result<std::optional<Bytes>> ImageHashEntryIn(std::span<const SignatureList> lists, bool revoking) {
    for (const SignatureList& list : lists) {
      const HashList* kind = Find(kImageHashLists, list.type);
      if (kind == nullptr || (!revoking && !Authorises(kind->hash))) continue;
      const std::optional<Bytes> digest = TRY(ImageDigest(kind->hash));
      if (!digest) continue;
      if (const auto entry = EntryHolding(list, *digest)) return entry;
    }
    return std::optional<Bytes>();
  }

  Result<bool> ImageHashIsIn(std::span<const SignatureList> lists, bool revoking) {
    return TRY(ImageHashEntryIn(lists, revoking)).has_value();
  }

  // The first certificate entry of db that the signature's chain ends at, each tried alone.
  Result<std::optional<Bytes>> AuthorisingCertificate(const ImageSignature& signature) {
    for (const SignatureList& list : db_) {
      if (list.type != EFI_CERT_X509_GUID) continue;
      for (size_t index = 0; index < list.Count(); ++index) {
        const Bytes certificate = list.DataOf(index);
        if (TRY(Verifies(signature, std::span(&certificate, 1)))) return std::optional(list.Entry(index));
      }
    }
    return std::optional<Bytes>();
  }

  Result<bool> NamesThisImage(const ImageSignature& signature) {
    if (!signature.hash) return false;
    const std::optional<Bytes> digest = TRY(ImageDigest(*signature.hash));
    return digest && std::ranges::equal(*digest, signature.digest);
  }

  // A signature that does not verify, or does not decode, is no failure of the check.
  Result<bool> Verifies(const ImageSignature& signature, std::span<const Bytes> trusted) {
    if (trusted.empty()) return false;
    const Result<void> verified = crypto_.VerifySignature(signature.signature, trusted, signature.signed_content);
    if (verified) return true;
    if (verified.error() == EFI_SECURITY_VIOLATION || verified.error() == EFI_INVALID_PARAMETER) return false;
    return verified.error();
  }

  // By a certificate of dbx that its chain reaches, or by the digest of one of its chain's certificates: those that
  // it carries, and those of db at which it ends.
  Result<bool> IsRevoked(const ImageSignature& signature, std::span<const Bytes> db_certificates,
                         std::span<const Bytes> dbx_certificates) {
    for (const Bytes certificate : dbx_certificates) {
      if (TRY(Verifies(signature, std::span(&certificate, 1)))) return true;
    }
    if (!HasCertificateHashes()) return false;
    for (const Bytes certificate : signature.certificates) {
      if (TRY(CertificateHashIsInDbx(certificate))) return true;
    }
    for (const Bytes certificate : db_certificates) {
      if (TRY(Verifies(signature, std::span(&certificate, 1))) && TRY(CertificateHashIsInDbx(certificate))) return true;
    }
    return false;
  }

  bool HasCertificateHashes() const {
    return std::ranges::any_of(dbx_, [](const SignatureList& list) { return Find(kCertificateHashLists, list.type); });
  }

  Result<bool> CertificateHashIsInDbx(Bytes certificate) {
    for (const SignatureList& list : dbx_) {
      const HashList* kind = Find(kCertificateHashLists, list.type);
      if (kind == nullptr) continue;
      Digest digest{};
      const MutableBytes view = MutableBytes(digest).first(DigestSizeOf(kind->hash));
      const Result<void> made = crypto_.CertificateDigest(kind->hash, certificate, view);
      // A certificate that does not parse is nothing that a chain could end at.
      if (!made && made.error() != EFI_INVALID_PARAMETER) return made.error();
      if (made && ListHolds(list, view)) return true;
    }
    return false;
  }

  static Result<Vector<Bytes>> CertificatesOf(std::span<const SignatureList> lists) {
    Vector<Bytes> certificates;
    for (const SignatureList& list : lists) {
      if (list.type != EFI_CERT_X509_GUID) continue;
      for (size_t index = 0; index < list.Count(); ++index) TRY(certificates.Append(list.DataOf(index)));
    }
    return certificates;
  }

  struct ImageDigestSlot {
    bool made = false;
    bool exists = false;
    Digest digest{};
  };

  ImageCheckCrypto& crypto_;
  Vector<SignatureList> db_;
  Vector<SignatureList> dbx_;
  std::array<ImageDigestSlot, std::size(kImageHashes)> image_digests_{};
};

// The image's digests and the signatures' checks through the crypto driver.
RuntimeCryptoHash CryptoHashOf(ImageHash hash) {
  switch (hash) {
    case ImageHash::kSha1: return RuntimeCryptoHash::kSha1;
    case ImageHash::kSha224: return RuntimeCryptoHash::kSha224;
    case ImageHash::kSha256: return RuntimeCryptoHash::kSha256;
    case ImageHash::kSha384: return RuntimeCryptoHash::kSha384;
    case ImageHash::kSha512: break;
  }
  return RuntimeCryptoHash::kSha512;
}

class DriverCrypto final : public ImageCheckCrypto {
 public:
  DriverCrypto(const crypto::CryptoService& crypto, const AuthenticodeImage* image) : crypto_(crypto), image_(image) {}

  Result<void> ImageDigest(ImageHash hash, MutableBytes digest) override {
    if (image_ == nullptr) return EFI_UNSUPPORTED;
    return crypto_.AuthenticodeDigest(CryptoHashOf(hash), *image_, digest);
  }

  Result<void> CertificateDigest(ImageHash hash, Bytes der, MutableBytes digest) override {
    return crypto_.HashCertificateTbs(CryptoHashOf(hash), der, digest);
  }

  Result<void> VerifySignature(Bytes signature, std::span<const Bytes> trusted, Bytes content) override {
    return crypto_.VerifyPkcs7Signature(signature, trusted, content);
  }

 private:
  const crypto::CryptoService& crypto_;
  const AuthenticodeImage* image_;
};

}  // namespace

Vector<Bytes> SignaturesInCertificateTable(Bytes table) {
  Vector<Bytes> signatures;
  ByteReader reader(table, EFI_UNSUPPORTED);
  while (!reader.AtEnd()) {
    const auto entry = ReadWinCertificate(reader);
    if (!entry) return {};
    if (entry->header.wCertificateType != WIN_CERT_TYPE_PKCS_SIGNED_DATA ||
        entry->header.wRevision != WIN_CERT_REVISION_2_0) {
      continue;
    }
    if (!signatures.Append(entry->data)) return {};
  }
  return signatures;
}

Result<ImageVerdict> DecideImageLoad(std::span<const Bytes> signatures, Bytes db, Bytes dbx, ImageCheckCrypto& crypto,
                                     Buffer* authority) {
  // A dbx that no longer parses revokes everything rather than nothing; a db of that kind authorises nothing.
  auto revoked = ParseSignatureLists(dbx);
  if (!revoked) return ImageVerdict::kRevoked;
  auto authorised = ParseSignatureLists(db);
  Check check(crypto, authorised ? std::move(*authorised) : Vector<SignatureList>(), std::move(*revoked));
  return check.Decide(signatures, authority);
}

Result<ImageVerdict> DecideImageFileLoad(Bytes file, Bytes db, Bytes dbx, const crypto::CryptoService& crypto,
                                         Buffer* authority) {
  const auto image = ReadAuthenticodeImage(file);
  const Vector<Bytes> signatures = image ? SignaturesInCertificateTable(image->certificates) : Vector<Bytes>();
  DriverCrypto checks(crypto, image ? &*image : nullptr);
  return DecideImageLoad(signatures, db, dbx, checks, authority);
}

}  // namespace lumvo::firmware_core::security
