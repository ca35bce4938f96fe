// Signature lists: the walk, the rules of the key variables and appending.
#include "firmware_core/security/signature_lists.h"

#include <algorithm>

#include "base/containers/buffer.h"
#include "base/crypto/crypto.h"
#include "base/memory/byte_reader.h"

namespace lumvo::firmware_core::security {
namespace {

// Turns the raw bytes of a key variable into views of its lists, and builds the checks, the search
// for certificates and the merge on that one walk. ReadList takes one list off a reader and
// settles its sizes, so that Count, Entry and DataOf can divide and slice without checks of their
// own. Parsed lists and certificates point into the caller's bytes, which must outlive them, while
// AppendNewEntries returns a buffer of its own.
constexpr size_t kOwnerSize = sizeof(EFI_SIGNATURE_DATA);
// Certificates have a size of their own; every other type's entries hold a digest or a key of a fixed size.
constexpr size_t kAnySize = 0;

struct SignatureType {
  EFI_GUID guid;
  size_t data_size;
};

constexpr SignatureType kSignatureTypes[] = {
    {EFI_CERT_SHA256_GUID, crypto::kSha256DigestSize},
    {EFI_CERT_RSA2048_GUID, 256},
    {EFI_CERT_RSA2048_SHA256_GUID, 256},
    {EFI_CERT_SHA1_GUID, crypto::kSha1DigestSize},
    {EFI_CERT_RSA2048_SHA1_GUID, 256},
    {EFI_CERT_X509_GUID, kAnySize},
    {EFI_CERT_SHA224_GUID, crypto::kSha224DigestSize},
    {EFI_CERT_SHA384_GUID, crypto::kSha384DigestSize},
    {EFI_CERT_SHA512_GUID, crypto::kSha512DigestSize},
    {EFI_CERT_X509_SHA256_GUID, crypto::kSha256DigestSize + kCertificateDigestTimeSize},
    {EFI_CERT_X509_SHA384_GUID, crypto::kSha384DigestSize + kCertificateDigestTimeSize},
    {EFI_CERT_X509_SHA512_GUID, crypto::kSha512DigestSize + kCertificateDigestTimeSize},
};

const SignatureType* FindType(const EFI_GUID& guid) {
  const auto* found = std::ranges::find(kSignatureTypes, guid, &SignatureType::guid);
  return found == std::end(kSignatureTypes) ? nullptr : found;
}

Result<SignatureList> ReadList(ByteReader& reader) {
  const auto header = TRY(reader.Read<EFI_SIGNATURE_LIST>());
  const SignatureType* type = FindType(header.SignatureType);
  // The list size counts the header too. It is checked before the subtraction below, which would
  // wrap around for a smaller value.
  if (type == nullptr || header.SignatureListSize < sizeof(header)) return EFI_INVALID_PARAMETER;
  ByteReader body(TRY(reader.Take(header.SignatureListSize - sizeof(header))));
  const Bytes type_header = TRY(body.Take(header.SignatureHeaderSize));
  const size_t entry_size = header.SignatureSize;
  // A certificate needs at least one byte after its owner, and only its type may have a type
  // header. Either rule also keeps entry_size above 0, as the remainder below and Count divide by
  // it.
  const bool sized = type->data_size == kAnySize ? entry_size > kOwnerSize
                                                 : entry_size == kOwnerSize + type->data_size && type_header.empty();
  // AtEnd refuses a list without entries, which the remainder alone would pass. Two SHA-256
  // entries of 16 + 32 bytes leave 96 here, and 96 % 48 is 0.
  if (!sized || body.AtEnd() || body.Remaining() % entry_size != 0) return EFI_INVALID_PARAMETER;
  return SignatureList{header.SignatureType, type_header, entry_size, body.Rest()};
}

bool HasEntry(const SignatureList& list, Bytes entry) {
  for (size_t index = 0; index < list.Count(); ++index) {
    if (BytesEqual(list.Entry(index), entry)) return true;
  }
  return false;
}

// Looks through every list of the type, so an entry is found whichever stored list holds it.
bool IsListed(std::span<const SignatureList> lists, const EFI_GUID& type, Bytes entry) {
  return std::ranges::any_of(lists, [&](const SignatureList& list) {
    return list.type == type && list.entry_size == entry.size() && HasEntry(list, entry);
  });
}

}  // namespace

Result<Vector<SignatureList>> ParseSignatureLists(Bytes lists) {
  Vector<SignatureList> parsed;
  ByteReader reader(lists);
  while (!reader.AtEnd()) TRY(parsed.Append(TRY(ReadList(reader))));
  return parsed;
}

Result<void> CheckKeyLists(KeyVariable variable, Bytes lists, const crypto::CryptoService& crypto) {
  const Vector<SignatureList> parsed = TRY(ParseSignatureLists(lists));
  // Empty bytes skip this rule and give the loop nothing to do, so they pass for each variable.
  if (variable == KeyVariable::kPk && !lists.empty() &&
      (parsed.size() != 1 || parsed[0].type != EFI_CERT_X509_GUID || parsed[0].Count() != 1)) {
    return EFI_INVALID_PARAMETER;
  }
  for (const SignatureList& list : parsed) {
    if (variable == KeyVariable::kKek && list.type != EFI_CERT_X509_GUID && list.type != EFI_CERT_RSA2048_GUID) {
      return EFI_INVALID_PARAMETER;
    }
    // For the other types the parser's size check is all there is to verify.
    if (list.type != EFI_CERT_X509_GUID) continue;
    for (size_t index = 0; index < list.Count(); ++index) {
      if (!crypto.IsCertificate(list.DataOf(index))) return EFI_INVALID_PARAMETER;
    }
  }
  return {};
}

Result<Vector<Bytes>> CertificatesIn(Bytes lists) {
  Vector<Bytes> certificates;
  for (const SignatureList& list : TRY(ParseSignatureLists(lists))) {
    if (list.type != EFI_CERT_X509_GUID) continue;
    for (size_t index = 0; index < list.Count(); ++index) TRY(certificates.Append(list.DataOf(index)));
  }
  return certificates;
}

Result<Buffer> AppendNewEntries(Bytes stored, Bytes added) {
  const Vector<SignatureList> old_lists = TRY(ParseSignatureLists(stored));
  BufferBuilder builder;
  // The stored bytes stay as they are, and new entries follow in lists of their own. With A and B
  // stored, an added SHA-256 list of B, C and C keeps only C and becomes a list of 28 + 48 = 76
  // bytes.
  builder.WriteBytes(stored);
  for (const SignatureList& list : TRY(ParseSignatureLists(added))) {
    Vector<Bytes> kept;
    for (size_t index = 0; index < list.Count(); ++index) {
      const Bytes entry = list.Entry(index);
      // An entry listed twice in the addition is added once.
      const bool repeated = std::ranges::any_of(kept, [&](Bytes other) { return BytesEqual(other, entry); });
      if (!repeated && !IsListed(old_lists.View(), list.type, entry)) TRY(kept.Append(entry));
    }
    // A list without entries would make the whole value malformed the next time it is parsed.
    if (kept.empty()) continue;
    builder.Write(EFI_SIGNATURE_LIST{
        .SignatureType = list.type,
        .SignatureListSize =
            static_cast<uint32_t>(sizeof(EFI_SIGNATURE_LIST) + list.header.size() + kept.size() * list.entry_size),
        .SignatureHeaderSize = static_cast<uint32_t>(list.header.size()),
        .SignatureSize = static_cast<uint32_t>(list.entry_size)});
    builder.WriteBytes(list.header);
    for (Bytes entry : kept) builder.WriteBytes(entry);
  }
  return builder.Finish();
}

}  // namespace lumvo::firmware_core::security
