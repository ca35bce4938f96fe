// Reads the chosen file, decides what it is, and writes its list behind a time-based header.
#include "drivers/secure_boot/enrolment.h"

#include <algorithm>
#include <array>

#include "base/formats/authenticode.h"
#include "base/services/variable.h"
#include "drivers/secure_boot/key_variables.h"
#include "drivers/secure_boot/signature_lists.h"

namespace lumvo::drivers::secure_boot {
namespace {

constexpr Text kDerExtensions[] = {u".cer", u".der", u".crt"};
constexpr Text kPublicKeyExtension = u".pbk";
constexpr size_t kExtensionLength = 4;

// An RSA public-key file: its key length in bits, then, from offset 24, the modulus least significant byte first.
constexpr size_t kRsa2048ModulusSize = 256;
constexpr size_t kPublicKeyModulusOffset = 24;
constexpr size_t kPublicKeyFileSize = kPublicKeyModulusOffset + kRsa2048ModulusSize;
constexpr size_t kBitsPerByte = 8;

// A PKCS#7 signature of an image names its digest algorithm's identifier here, behind a two-byte outer length.
constexpr size_t kSignedDataDigestOidOffset = 32;
constexpr uint8_t kLongFormTwoBytes = 0x82;
// SHA-256's object identifier in DER, without its tag and length.
constexpr uint8_t kSha256Oid[] = {0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
constexpr size_t kSha256DigestSize = 32;
constexpr size_t kLargestDigestSize = 64;

// The algorithms and the dbx list types of the three digest formats, in their order.
struct CertificateHash {
  RuntimeCryptoHash algorithm;
  size_t digest_size;
  EFI_GUID type;
};
constexpr CertificateHash kCertificateHashes[] = {
    {RuntimeCryptoHash::kSha256, kSha256DigestSize, EFI_CERT_X509_SHA256_GUID},
    {RuntimeCryptoHash::kSha384, 48, EFI_CERT_X509_SHA384_GUID},
    {RuntimeCryptoHash::kSha512, kLargestDigestSize, EFI_CERT_X509_SHA512_GUID}};

Result<Buffer> ReadWholeFile(const EnrolFileRecord& file) {
  if (!file.IsOpen()) return EFI_INVALID_PARAMETER;
  return file.file.ReadAll();
}

// A certificate file that decodes; EFI_UNSUPPORTED otherwise. As users' key files may, it may carry bytes after the
// certificate, which are enrolled with it.
Result<Buffer> ReadCertificateFile(const EnrolFileRecord& file, const crypto::CryptoService& crypto) {
  Buffer contents = TRY(ReadWholeFile(file));
  if (!crypto.CertificateFacts(contents)) return EFI_UNSUPPORTED;
  return contents;
}

Result<Buffer> RsaKeyFileModulus(Bytes contents) {
  if (contents.size() < kPublicKeyFileSize) return EFI_UNSUPPORTED;
  if (Load<uint32_t>(contents) / kBitsPerByte != kRsa2048ModulusSize) return EFI_UNSUPPORTED;
  Buffer modulus = TRY(Buffer::CopyOf(contents.subspan(kPublicKeyModulusOffset, kRsa2048ModulusSize)));
  std::ranges::reverse(modulus);
  return modulus;
}

// The owner and the page's file, which every enrolment but PK's needs.
Result<void> RequireFileAndOwner(const EnrolFileRecord& file, const EFI_GUID* owner) {
  if (!file.IsOpen() || file.name.empty() || owner == nullptr) return EFI_INVALID_PARAMETER;
  TRY(SetCustomMode(kCustomSecureBootMode));
  if (file.name.size() <= kExtensionLength) return EFI_INVALID_PARAMETER;
  return {};
}

Result<void> WriteListWithStamp(TerminatedText variable, const EFI_GUID& vendor, Bytes list) {
  const Buffer data = TRY(BuildTimeBasedAuthHeader(list, TRY(CurrentAuthTimestamp())));
  return AppendOrCreateKeyVariable(variable, vendor, data);
}

// Refused without a digest that can be enrolled.
Result<void> CheckImageSignature(const AuthenticodeImage& image) {
  if (image.certificates.empty()) return {};
  ByteReader table(image.certificates);
  const WinCertificate certificate = TRY(ReadWinCertificate(table));
  switch (certificate.header.wCertificateType) {
    case WIN_CERT_TYPE_EFI_GUID: {
      const auto type = ReadAt<EFI_GUID>(certificate.data, 0, EFI_ABORTED);
      if (!type || *type != EFI_CERT_TYPE_RSA2048_SHA256_GUID) return EFI_ABORTED;
      return {};
    }
    case WIN_CERT_TYPE_PKCS_SIGNED_DATA: {
      const Bytes data = certificate.data;
      if (data.size() < kSignedDataDigestOidOffset + std::size(kSha256Oid)) return EFI_UNSUPPORTED;
      if ((data[1] & kLongFormTwoBytes) != kLongFormTwoBytes) return EFI_UNSUPPORTED;
      const Bytes oid = data.subspan(kSignedDataDigestOidOffset, std::size(kSha256Oid));
      return BytesEqual(oid, kSha256Oid) ? Result<void>() : EFI_UNSUPPORTED;
    }
    default: return EFI_ABORTED;
  }
}

}  // namespace

bool IsDerCertificateExtension(Text name) {
  if (name.size() <= kExtensionLength) return false;
  return std::ranges::any_of(kDerExtensions, [&](Text extension) { return name.ends_with(extension); });
}

bool IsTimeBasedAuthFile(Bytes contents) {
  const auto header = ReadAt<EFI_VARIABLE_AUTHENTICATION_2>(contents, 0);
  return header && header->AuthInfo.Hdr.wCertificateType == WIN_CERT_TYPE_EFI_GUID &&
         header->AuthInfo.CertType == EFI_CERT_TYPE_PKCS7_GUID;
}

PkCheck CheckPkCertificate(Text name, Bytes contents, const crypto::CryptoService& crypto) {
  if (!IsDerCertificateExtension(name)) return PkCheck::kUnsupportedFile;
  const auto facts = crypto.CertificateFacts(contents);
  if (!facts || facts->KeyIsRsa == 0) return PkCheck::kUnsupportedFile;
  return facts->RsaModulusSize < kRsa2048ModulusSize ? PkCheck::kShortKey : PkCheck::kAccepted;
}

Result<void> EnrolPkFromFile(const EnrolFileRecord& file) {
  TRY(SetCustomMode(kCustomSecureBootMode));
  const Buffer contents = TRY(ReadWholeFile(file));
  const Buffer list = TRY(BuildSignatureList(EFI_CERT_X509_GUID, EFI_GLOBAL_VARIABLE, contents));
  const Buffer data = TRY(BuildTimeBasedAuthHeader(list, TRY(CurrentAuthTimestamp())));
  return WriteVariable(kPkName, EFI_GLOBAL_VARIABLE, kKeyAttributes, data);
}

Result<void> EnrolKekFromFile(const EnrolFileRecord& file, const EFI_GUID* owner, const crypto::CryptoService& crypto) {
  TRY(RequireFileAndOwner(file, owner));
  Buffer list;
  if (IsDerCertificateExtension(file.name)) {
    list = TRY(BuildSignatureList(EFI_CERT_X509_GUID, *owner, TRY(ReadCertificateFile(file, crypto))));
  } else if (file.name.View().ends_with(kPublicKeyExtension)) {
    list = TRY(BuildSignatureList(EFI_CERT_RSA2048_GUID, *owner, TRY(RsaKeyFileModulus(TRY(ReadWholeFile(file))))));
  } else {
    return EFI_UNSUPPORTED;
  }
  return WriteListWithStamp(kKekName, EFI_GLOBAL_VARIABLE, list);
}

Result<void> EnrollCertOrAuthFile(TerminatedText variable, const EnrolFileRecord& file, const EFI_GUID* owner,
                                  const crypto::CryptoService& crypto) {
  TRY(RequireFileAndOwner(file, owner));
  if (IsDerCertificateExtension(file.name)) {
    const Buffer list = TRY(BuildSignatureList(EFI_CERT_X509_GUID, *owner, TRY(ReadCertificateFile(file, crypto))));
    return WriteListWithStamp(variable, EFI_IMAGE_SECURITY_DATABASE_GUID, list);
  }
  const Buffer contents = TRY(ReadWholeFile(file));
  if (IsTimeBasedAuthFile(contents)) {
    if (variable == kDbtName) return EFI_UNSUPPORTED;
    return AppendOrCreateKeyVariable(variable, EFI_IMAGE_SECURITY_DATABASE_GUID, contents);
  }
  return EnrollImageHash(variable, contents, *owner, crypto);
}

Result<Buffer> ImageHashList(Bytes image, const EFI_GUID& owner, const crypto::CryptoService& crypto) {
  const AuthenticodeImage checked = TRY(ReadAuthenticodeImage(image));
  TRY(CheckImageSignature(checked));
  std::array<uint8_t, kSha256DigestSize> digest{};
  if (!crypto.AuthenticodeDigest(RuntimeCryptoHash::kSha256, checked, digest)) {
    return checked.certificates.empty() ? EFI_SECURITY_VIOLATION : EFI_ABORTED;
  }
  return BuildSignatureList(EFI_CERT_SHA256_GUID, owner, digest);
}

Result<void> EnrollImageHash(TerminatedText variable, Bytes image, const EFI_GUID& owner,
                             const crypto::CryptoService& crypto) {
  if (variable == kDbtName) return EFI_UNSUPPORTED;
  const Buffer list = TRY(ImageHashList(image, owner, crypto));
  return WriteListWithStamp(variable, EFI_IMAGE_SECURITY_DATABASE_GUID, list);
}

bool DbxHoldsCertificate(Bytes dbx, Bytes certificate, const crypto::CryptoService& crypto) {
  const auto walked = WalkSignatureLists(dbx);
  if (!walked) return false;
  for (const ShownList& list : walked->lists) {
    if (list.type == EFI_CERT_X509_GUID && list.entry_size == kOwnerSize + certificate.size()) {
      for (size_t index = 0; index < list.Count(); ++index) {
        if (BytesEqual(list.Data(index), certificate)) return true;
      }
    }
    const auto* hash = std::ranges::find(kCertificateHashes, list.type, &CertificateHash::type);
    if (hash == std::end(kCertificateHashes)) continue;
    std::array<uint8_t, kLargestDigestSize> digest{};
    // A digest that cannot be made ends the search.
    if (!crypto.HashCertificateTbs(hash->algorithm, certificate, digest)) return false;
    const size_t digest_size = hash->digest_size;
    for (size_t index = 0; index < list.Count(); ++index) {
      if (BytesEqual(list.Data(index).first(digest_size), Bytes(digest).first(digest_size))) return true;
    }
  }
  return false;
}

Result<void> EnrolDbxCertHash(const EnrolFileRecord& file, const EFI_GUID* owner,
                              const CertificateRevocation& revocation, const crypto::CryptoService& crypto) {
  const auto format = static_cast<size_t>(revocation.format) - static_cast<size_t>(DbxCertificateFormat::kSha256);
  if (format >= std::size(kCertificateHashes)) return EFI_INVALID_PARAMETER;
  const CertificateHash& hash = kCertificateHashes[format];
  TRY(RequireFileAndOwner(file, owner));
  if (!IsDerCertificateExtension(file.name)) return EFI_UNSUPPORTED;
  const Buffer certificate = TRY(ReadCertificateFile(file, crypto));
  std::array<uint8_t, kLargestDigestSize> digest{};
  TRY(crypto.HashCertificateTbs(hash.algorithm, certificate, digest));

  const EFI_TIME time = revocation.always ? EFI_TIME{} : revocation.time;
  const size_t digest_size = hash.digest_size;
  const Buffer entry =
      TRY(BufferBuilder().Write(*owner).WriteBytes(Bytes(digest).first(digest_size)).Write(time).Finish());
  auto stored = ReadVariableToPool(kDbxName, EFI_IMAGE_SECURITY_DATABASE_GUID);
  if (!stored && stored.error() != EFI_NOT_FOUND) return stored.error();
  const Buffer lists = TRY(WithEntryOfType(stored ? stored->View() : Bytes(), hash.type, entry));
  const Buffer data = TRY(BuildTimeBasedAuthHeader(lists, TRY(CurrentAuthTimestamp())));
  return WriteVariable(kDbxName, EFI_IMAGE_SECURITY_DATABASE_GUID, kKeyAttributes, data);
}

}  // namespace lumvo::drivers::secure_boot
