// Reads an image's PKCS#7 SignedData down to the digest that its indirect data names, and the certificates that it
// carries. Only definite lengths are read, none of more than four bytes, and no element leaves the one around it.
#include "firmware_core/security/image_signature.h"

#include <algorithm>
#include <array>

#include "base/memory/byte_reader.h"

namespace lumvo::firmware_core::security {
namespace {

constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kObjectIdentifier = 0x06;
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kSet = 0x31;
constexpr uint8_t kContextZero = 0xA0;  // Constructed, context-specific, number 0.
constexpr uint8_t kContextOne = 0xA1;

constexpr uint8_t kLongLengthBit = 0x80;
// Four bytes keep a length below 2^32, so the shifts that build it cannot overflow its 64 bits,
// nor can adding the header size.
constexpr size_t kLongestLength = 4;

// 1.2.840.113549.1.7.2 and 1.3.6.1.4.1.311.2.1.4, the contents of their DER encodings.
constexpr std::array<uint8_t, 9> kSignedDataOid{0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
constexpr std::array<uint8_t, 10> kIndirectDataOid{0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0x37, 0x02, 0x01, 0x04};

// The oid is a view of one of the static arrays below, so an entry stays valid for the life of the
// program.
struct HashOid {
  ImageHash hash;
  Bytes oid;
};
constexpr std::array<uint8_t, 5> kSha1Oid{0x2B, 0x0E, 0x03, 0x02, 0x1A};
constexpr std::array<uint8_t, 9> kSha224Oid{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x04};
constexpr std::array<uint8_t, 9> kSha256Oid{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
constexpr std::array<uint8_t, 9> kSha384Oid{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02};
constexpr std::array<uint8_t, 9> kSha512Oid{0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03};
const HashOid kHashOids[] = {{ImageHash::kSha1, kSha1Oid},
                             {ImageHash::kSha224, kSha224Oid},
                             {ImageHash::kSha256, kSha256Oid},
                             {ImageHash::kSha384, kSha384Oid},
                             {ImageHash::kSha512, kSha512Oid}};

// Both views point into the bytes being read; nothing is copied.
struct Element {
  uint8_t tag;
  Bytes whole;  // Header and content.
  Bytes content;
};

// Takes one element and leaves the reader just behind it. A length beyond what the reader still
// holds fails in Take, which keeps a nested element inside its parent.
Result<Element> ReadElement(ByteReader& reader) {
  const Bytes start = reader.Rest();
  const auto tag = TRY(reader.Read<uint8_t>());
  uint64_t length = TRY(reader.Read<uint8_t>());
  // With the top bit set, the low seven bits count the length bytes that follow, highest first.
  // For 30 82 01 0A the count is 2 and the length 0x010A, 266; the header is 4 bytes and the whole
  // element 270.
  if ((length & kLongLengthBit) != 0) {
    const size_t count = length & ~kLongLengthBit;
    if (count == 0 || count > kLongestLength) return EFI_UNSUPPORTED;  // Indefinite, or longer than any input.
    length = 0;
    for (const uint8_t byte : TRY(reader.Take(count))) length = length << 8 | byte;
  }
  const size_t header = start.size() - reader.Remaining();
  const Bytes content = TRY(reader.Take(length));
  return Element{tag, start.first(header + content.size()), content};
}

// The element is consumed even when its tag is wrong, so this suits mandatory fields only.
// Optional ones are read without a tag and then compared.
Result<Element> ReadElement(ByteReader& reader, uint8_t tag) {
  const Element element = TRY(ReadElement(reader));
  if (element.tag != tag) return EFI_UNSUPPORTED;
  return element;
}

bool Equal(Bytes left, Bytes right) { return std::ranges::equal(left, right); }

Result<void> ExpectOid(ByteReader& reader, Bytes oid) {
  if (!Equal(TRY(ReadElement(reader, kObjectIdentifier)).content, oid)) return EFI_UNSUPPORTED;
  return {};
}

// DigestInfo: the algorithm, whose parameters are ignored, then the digest.
Result<void> ReadDigestInfo(Bytes info, ImageSignature& signature) {
  ByteReader reader(info, EFI_UNSUPPORTED);
  ByteReader algorithm(TRY(ReadElement(reader, kSequence)).content, EFI_UNSUPPORTED);
  const Bytes oid = TRY(ReadElement(algorithm, kObjectIdentifier)).content;
  // An unknown algorithm is no error: hash stays empty, the size check below is skipped, and the
  // signature later matches no image.
  for (const HashOid& known : kHashOids) {
    if (Equal(known.oid, oid)) signature.hash = known.hash;
  }
  signature.digest = TRY(ReadElement(reader, kOctetString)).content;
  // A SHA-256 name with a 20-byte digest, for instance, is refused here.
  if (signature.hash && signature.digest.size() != DigestSizeOf(*signature.hash)) return EFI_UNSUPPORTED;
  return {};
}

// ContentInfo of SpcIndirectDataContent: its type, then [0] around a sequence of the data's description and the
// image's DigestInfo.
Result<void> ReadIndirectData(Bytes content_info, ImageSignature& signature) {
  ByteReader reader(content_info, EFI_UNSUPPORTED);
  TRY(ExpectOid(reader, kIndirectDataOid));
  ByteReader explicit_content(TRY(ReadElement(reader, kContextZero)).content, EFI_UNSUPPORTED);
  // PKCS#7 signs the content without its tag and length, so this view must leave the header out or
  // no signature would verify.
  signature.signed_content = TRY(ReadElement(explicit_content, kSequence)).content;
  ByteReader indirect(signature.signed_content, EFI_UNSUPPORTED);
  // The data's description is stepped over unread, to reach the DigestInfo.
  TRY(ReadElement(indirect, kSequence));
  return ReadDigestInfo(TRY(ReadElement(indirect, kSequence)).content, signature);
}

Result<void> ReadCertificates(Bytes set, ImageSignature& signature) {
  ByteReader reader(set, EFI_UNSUPPORTED);
  while (!reader.AtEnd()) {
    const Element certificate = TRY(ReadElement(reader));
    // Other kinds of certificate in the set are skipped. The header is kept, as a certificate is
    // parsed and hashed as a complete DER element.
    if (certificate.tag == kSequence) TRY(signature.certificates.Append(certificate.whole));
  }
  return {};
}

}  // namespace

size_t DigestSizeOf(ImageHash hash) {
  // Indexed by the enumerator's value, so the order must follow ImageHash: kSha256 is 2 and gives
  // 32.
  constexpr size_t kSizes[] = {20, 28, 32, 48, 64};
  return kSizes[static_cast<size_t>(hash)];
}

// The result's views, those in certificates included, point into the caller's bytes, which must
// outlive it.
Result<ImageSignature> ReadImageSignature(Bytes bytes) {
  ImageSignature signature{.signature = bytes};
  ByteReader whole(bytes, EFI_UNSUPPORTED);
  ByteReader outer(TRY(ReadElement(whole, kSequence)).content, EFI_UNSUPPORTED);
  TRY(ExpectOid(outer, kSignedDataOid));
  ByteReader explicit_data(TRY(ReadElement(outer, kContextZero)).content, EFI_UNSUPPORTED);
  ByteReader signed_data(TRY(ReadElement(explicit_data, kSequence)).content, EFI_UNSUPPORTED);
  TRY(ReadElement(signed_data, kInteger));
  TRY(ReadElement(signed_data, kSet));
  TRY(ReadIndirectData(TRY(ReadElement(signed_data, kSequence)).content, signature));
  // Certificates [0] and revocation lists [1] are both optional but come in this order, so one
  // element is held in hand and replaced only when it was one of them.
  Element next = TRY(ReadElement(signed_data));
  if (next.tag == kContextZero) {
    TRY(ReadCertificates(next.content, signature));
    next = TRY(ReadElement(signed_data));
  }
  if (next.tag == kContextOne) next = TRY(ReadElement(signed_data));
  // The signers' set must be present, but its content is left to the signature check.
  if (next.tag != kSet) return EFI_UNSUPPORTED;
  return signature;
}

}  // namespace lumvo::firmware_core::security
