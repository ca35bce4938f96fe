// What the key pages decide without a machine: the walk that stops at a bad list, the rewrites behind deleting and
// adding entries, the kinds of file, an image's hash list, and the owner's text.
#include <array>

#include "base/crypto/crypto.h"
#include "drivers/secure_boot/enrolment.h"
#include "drivers/secure_boot/key_forms.h"
#include "drivers/secure_boot/signature_lists.h"
#include "tests/hosted/firmware_core/security/library_crypto.h"
#include "tests/hosted/firmware_core/security/records.h"
#include "tests/images/crypto_check/fixtures.h"
#include "tests/support/check.h"
#include "tests/support/sample_image.h"

namespace lumvo::tests {
namespace {

using namespace drivers::secure_boot;

// Every byte is the fill, so Describe can name an entry by its first byte.
Record Data(size_t size, uint8_t fill) { return Record(size, fill); }

// A list as the pages see it: type, count, and the first byte of each entry's data.
std::string Describe(Bytes lists) {
  // The walk itself succeeds on a bad list: it returns the lists before it and clears complete,
  // which becomes the "!" at the end. So a good RSA list followed by a bad one reads "rsa 1;!".
  const ShownLists walked = Must(WalkSignatureLists(lists));
  std::string text;
  for (const ShownList& list : walked.lists) {
    text += list.type == EFI_CERT_X509_GUID ? "x509" : list.type == EFI_CERT_RSA2048_GUID ? "rsa" : "other";
    for (size_t index = 0; index < list.Count(); ++index) text += " " + std::to_string(list.Data(index)[0]);
    text += ";";
  }
  return walked.complete ? text : text + "!";
}

// Tells WithoutEntry which lists have their entries numbered: here those of each type that
// KnownTypeIndex knows.
bool CountsAll(const EFI_GUID& type) { return KnownTypeIndex(type).has_value(); }

const Record kRsa = SignatureList(EFI_CERT_RSA2048_GUID, {Data(256, 1)});
// One list with two entries of equal size, 16 bytes of owner and 40 of data each.
const Record kX509 = SignatureList(EFI_CERT_X509_GUID, {Data(40, 2), Data(40, 3)});
const EFI_GUID kUnknownType = "01234567-89AB-CDEF-0123-456789ABCDEF"_guid;
const Record kUnknown = SignatureList(kUnknownType, {Data(4, 9)});

TEST(KeyPageLists, TheWalkStopsAtTheFirstListThatDoesNotHoldTogether) {
  EXPECT_EQ(Describe(kRsa + kX509), "rsa 1;x509 2 3;");
  EXPECT_EQ(Describe({}), "");
  // A list has a 28-byte header, and its entries start with a 16-byte owner. So entries of 8
  // cannot hold the owner, 50 does not divide the 56 bytes present, a list size of 20 is below the
  // header, and 28 + 8 exceeds 30. The size of 1000 goes past the end even with the RSA list of
  // 300 bytes behind it.
  const struct {
    const char* what;
    Record bad;
  } kCases[] = {
      {"entries of no size", SignatureList(EFI_CERT_X509_GUID, {Data(40, 4)}, {.entry_size = 0})},
      {"entries without their owner", SignatureList(kUnknownType, {Data(4, 4)}, {.entry_size = 8})},
      {"a hash shorter than its type's", SignatureList(EFI_CERT_SHA256_GUID, {Data(20, 4)})},
      {"entries that do not fill it", SignatureList(EFI_CERT_X509_GUID, {Data(40, 4)}, {.entry_size = 50})},
      {"a size below its header", SignatureList(EFI_CERT_X509_GUID, {Data(40, 4)}, {.list_size = 20})},
      {"a type header beyond the list",
       SignatureList(EFI_CERT_X509_GUID, {Data(40, 4)}, {.list_size = 30, .header_size = 8})},
      {"a size past the end", SignatureList(EFI_CERT_X509_GUID, {Data(40, 4)}, {.list_size = 1000})},
      {"a cut header", Record(20, 0)},
  };
  for (const auto& bad : kCases) {
    // The RSA list behind the bad one is sound but must not appear, since after a bad list there
    // is no telling where the next begins.
    EXPECT_EQ(Describe(kX509 + bad.bad + kRsa), "x509 2 3;!") << bad.what;
    // Nothing is rewritten over a bad list.
    EXPECT_STATUS(WithoutEntry(kX509 + bad.bad, 0, CountsAll), EFI_VOLUME_CORRUPTED) << bad.what;
    // Entry 0 and list 0 both lie in the good list in front, yet the rewrites refuse: they need
    // the whole value to hold together, not just the part they change.
    EXPECT_STATUS(WithoutListsOrData(kX509 + bad.bad, 0, ListDeletion::kWholeList, {}), EFI_VOLUME_CORRUPTED);
    EXPECT_STATUS(WithEntryOfType(bad.bad, EFI_CERT_X509_GUID, Data(56, 5)), EFI_VOLUME_CORRUPTED) << bad.what;
  }
}

TEST(KeyPageLists, AnEntryIsDeletedByItsNumberAmongTheKnownTypes) {
  // The RSA key is entry 0; its list goes with it.
  EXPECT_EQ(Describe(Must(WithoutEntry(kRsa + kX509, 0, CountsAll))), "x509 2 3;");
  // Numbers run on across lists: the RSA key is 0 and the certificates are 1 and 2, so 2 takes
  // away the one filled with 3.
  EXPECT_EQ(Describe(Must(WithoutEntry(kRsa + kX509, 2, CountsAll))), "rsa 1;x509 2;");
  // A list of an unknown type is copied as it is and numbers nothing.
  EXPECT_EQ(Describe(Must(WithoutEntry(kUnknown + kX509, 0, CountsAll))), "other 9;x509 3;");
  // The three entries are numbered 0 to 2, so 3 is the first number that is not there.
  EXPECT_STATUS(WithoutEntry(kRsa + kX509, 3, CountsAll), EFI_NOT_FOUND);
  EXPECT_STATUS(WithoutEntry({}, 0, CountsAll), EFI_NOT_FOUND);
}

TEST(KeyPageLists, ListsGoWholeOrLoseTheirCheckedEntries) {
  const Record lists = kRsa + kX509 + kUnknown;
  EXPECT_TRUE(Must(WithoutListsOrData(lists, 1, ListDeletion::kAllLists, {})).empty());
  EXPECT_EQ(Describe(Must(WithoutListsOrData(lists, 1, ListDeletion::kWholeList, {}))), "rsa 1;other 9;");
  // One byte for each entry of the chosen list, where 1 marks it for deletion. Here the first
  // certificate stays and the second goes.
  const uint8_t second[] = {0, 1};
  EXPECT_EQ(Describe(Must(WithoutListsOrData(lists, 1, ListDeletion::kCheckedData, second))), "rsa 1;x509 2;other 9;");
  // With every entry checked, the list itself goes too; no header without entries is left behind.
  const uint8_t both[] = {1, 1};
  EXPECT_EQ(Describe(Must(WithoutListsOrData(lists, 1, ListDeletion::kCheckedData, both))), "rsa 1;other 9;");
  EXPECT_STATUS(WithoutListsOrData(lists, 3, ListDeletion::kWholeList, {}), EFI_NOT_FOUND);
}

TEST(KeyPageLists, AnEntryJoinsTheFirstListOfItsTypeAndSize) {
  // The entry starts with its owner, left at zero here, and so has 16 + 40 = 56 bytes, the entry
  // size of the lists in kX509.
  Record entry(sizeof(EFI_GUID));
  Add(entry, Data(40, 7));
  EXPECT_EQ(Describe(Must(WithEntryOfType(kRsa + kX509 + kX509, EFI_CERT_X509_GUID, entry))),
            "rsa 1;x509 2 3 7;x509 2 3;");
  // A list whose entries are of another size would no longer hold together with it.
  Record longer(sizeof(EFI_GUID));
  // One byte more makes 57, which does not fit a list of 56-byte entries. The entry gets a list of
  // its own at the end.
  Add(longer, Data(41, 8));
  EXPECT_EQ(Describe(Must(WithEntryOfType(kX509, EFI_CERT_X509_GUID, longer))), "x509 2 3;x509 8;");
  EXPECT_EQ(Describe(Must(WithEntryOfType({}, EFI_CERT_X509_GUID, entry))), "x509 7;");
}

TEST(KeyPageFiles, CertificatesAreKnownByTheirExactExtension) {
  // The comparison minds the case, so "key.CER" is refused. A name must also stand before the dot,
  // which rules out ".cer", and nothing may follow the extension.
  const struct {
    std::u16string_view name;
    bool certificate;
  } kNames[] = {{u"db.cer", true}, {u"a.der", true},   {u"x.crt", true}, {u"key.CER", false},
                {u".cer", false},  {u"db.pem", false}, {u"cer", false},  {u"db.cerx", false}};
  for (const auto& [name, certificate] : kNames) {
    EXPECT_EQ(IsDerCertificateExtension(Text(name.data(), name.size())), certificate)
        << Utf8(Text(name.data(), name.size()));
  }
}

TEST(KeyPageFiles, OnlyAWholeTimeBasedHeaderMakesAnAuthenticationFile) {
  // Only the certificate type and the GUID are filled in. The time and the length stay zero, and
  // the header is accepted all the same.
  Record header(sizeof(EFI_VARIABLE_AUTHENTICATION_2));
  Store(MutableBytes(header), offsetof(EFI_VARIABLE_AUTHENTICATION_2, AuthInfo.Hdr.wCertificateType),
        WIN_CERT_TYPE_EFI_GUID);
  Store(MutableBytes(header), offsetof(EFI_VARIABLE_AUTHENTICATION_2, AuthInfo.CertType), EFI_CERT_TYPE_PKCS7_GUID);
  EXPECT_TRUE(IsTimeBasedAuthFile(header));
  EXPECT_FALSE(IsTimeBasedAuthFile(Bytes(header).first(header.size() - 1)));
  // The time takes 16 bytes and the certificate header 8, so 23 bytes end one short of that
  // header, before the GUID is reached.
  EXPECT_FALSE(IsTimeBasedAuthFile(Bytes(header).first(23)));
  // Offset 24 = 16 + 8 is the first byte of the GUID; one changed bit makes it another type.
  header[24] ^= 1;
  EXPECT_FALSE(IsTimeBasedAuthFile(header));
}

TEST(KeyPageFiles, ThePkMustBeAnRsaCertificateOf2048BitsOrMore) {
  using namespace crypto_fixtures;
  const auto& crypto = LibraryCrypto();
  EXPECT_EQ(CheckPkCertificate(u"pk.cer", kSigner, crypto), PkCheck::kAccepted);
  // The same bytes as in the accepted case, so the refusal comes from the name alone.
  EXPECT_EQ(CheckPkCertificate(u"pk.CER", kSigner, crypto), PkCheck::kUnsupportedFile);
  EXPECT_EQ(CheckPkCertificate(u"pk.cer", kContent, crypto), PkCheck::kUnsupportedFile);
  EXPECT_EQ(CheckPkCertificate(u"pk.cer", kElliptic, crypto), PkCheck::kUnsupportedFile);
  // A key that is too short has a result of its own, so the caller can tell it from a file of the
  // wrong kind.
  EXPECT_EQ(CheckPkCertificate(u"pk.cer", kSmallKey, crypto), PkCheck::kShortKey);
  // A certificate cut by its last byte is refused, while bytes added behind a whole one are
  // accepted.
  EXPECT_EQ(CheckPkCertificate(u"pk.cer", BytesOf(kSigner).first(sizeof(kSigner) - 1), crypto),
            PkCheck::kUnsupportedFile);
  // A key file may carry bytes behind its certificate, as files that users enrol do.
  EXPECT_EQ(CheckPkCertificate(u"pk.cer", ToVector(kSigner) + Record{'\r', '\n'}, crypto), PkCheck::kAccepted);
}

// The sample image with a certificate table of one entry behind it.
Record SignedImage(uint16_t type, Bytes data) {
  SampleImage sample = SampleImage::Make();
  const uint32_t table = sizeof(SampleImage);
  // dwLength counts the 8-byte header as well, so 64 bytes of data give 72.
  const uint32_t length = static_cast<uint32_t>(sizeof(WIN_CERTIFICATE) + data.size());
  // The security directory holds a file offset, not a virtual address as the other directories do,
  // so the table can start right behind the sample. The entry must be set before the sample is
  // copied into bytes.
  sample.directories[EFI_IMAGE_DIRECTORY_ENTRY_SECURITY] = {table, length};
  Record image = ToVector(BytesOf(sample));
  Add(image,
      BytesOf(WIN_CERTIFICATE{.dwLength = length, .wRevision = WIN_CERT_REVISION_2_0, .wCertificateType = type}));
  Add(image, data);
  return image;
}

// Enough of a SignedData for the digest algorithm's identifier to lie where the check looks for it.
Record SignedDataNaming(const crypto::CertHashAlgorithm& algorithm, uint8_t length_form = 0x82) {
  Record data(64, 0);
  // 0x30 is the DER tag of a sequence, and 0x82 says that two length bytes follow. With those four
  // bytes of header the identifier is looked for at offset 32; another length form would shift it.
  data[0] = 0x30;
  data[1] = length_form;
  std::ranges::copy(algorithm.oid, data.begin() + 32);
  return data;
}

TEST(KeyPageImages, AnImageIsEnrolledAsItsSha256DigestInA76ByteList) {
  const SampleImage sample = SampleImage::Make();
  const Record signed_image =
      SignedImage(WIN_CERT_TYPE_PKCS_SIGNED_DATA, SignedDataNaming(crypto::kCertHashAlgorithmTable[1]));
  for (const Record& image : {ToVector(BytesOf(sample)), signed_image}) {
    const Buffer list = Must(ImageHashList(image, kTestOwner, LibraryCrypto()));
    // 28 bytes of list header, 16 of owner and 32 of digest make 76.
    ASSERT_EQ(list.size(), 76u);
    const ShownLists walked = Must(WalkSignatureLists(list));
    ASSERT_EQ(walked.lists.size(), 1u);
    EXPECT_EQ(walked.lists[0].type, EFI_CERT_SHA256_GUID);
    EXPECT_EQ(walked.lists[0].Owner(0), kTestOwner);
    std::array<uint8_t, 32> digest{};
    // The expected digest is worked out from the same image, so the signed and the unsigned one
    // are each compared with their own.
    ASSERT_OK(
        LibraryCrypto().AuthenticodeDigest(RuntimeCryptoHash::kSha256, Must(ReadAuthenticodeImage(image)), digest));
    EXPECT_EQ(ToVector(walked.lists[0].Data(0)), ToVector(digest));
  }
}

TEST(KeyPageImages, ImagesSignedOtherwiseOrMalformedAreRefused) {
  const EFI_GUID rsa_sha256 = EFI_CERT_TYPE_RSA2048_SHA256_GUID;
  // A PKCS signature whose SHA-256 identifier is not found gives EFI_UNSUPPORTED, and a
  // certificate of a kind not handled gives EFI_ABORTED. In the record of 40 bytes, 0x82 passes as
  // the length form, but only 8 bytes remain from offset 32, too few for the identifier.
  const struct {
    const char* what;
    Record image;
    EFI_STATUS status;
  } kCases[] = {
      {"signed with SHA-384",
       SignedImage(WIN_CERT_TYPE_PKCS_SIGNED_DATA, SignedDataNaming(crypto::kCertHashAlgorithmTable[2])),
       EFI_UNSUPPORTED},
      {"a SignedData without a two-byte length",
       SignedImage(WIN_CERT_TYPE_PKCS_SIGNED_DATA, SignedDataNaming(crypto::kCertHashAlgorithmTable[1], 0x81)),
       EFI_UNSUPPORTED},
      {"a SignedData too short for its identifier", SignedImage(WIN_CERT_TYPE_PKCS_SIGNED_DATA, Record(40, 0x82)),
       EFI_UNSUPPORTED},
      {"a GUID certificate of another type", SignedImage(WIN_CERT_TYPE_EFI_GUID, BytesOf(EFI_CERT_TYPE_PKCS7_GUID)),
       EFI_ABORTED},
      {"another kind of certificate", SignedImage(1, Record(8, 0)), EFI_ABORTED},
      {"a terse image", SampleImage::Make().ToTe(), EFI_UNSUPPORTED},
  };
  const auto& crypto = LibraryCrypto();
  for (const auto& bad : kCases) EXPECT_STATUS(ImageHashList(bad.image, kTestOwner, crypto), bad.status) << bad.what;
  EXPECT_OK(ImageHashList(SignedImage(WIN_CERT_TYPE_EFI_GUID, BytesOf(rsa_sha256)), kTestOwner, crypto));

  // A certificate entry longer than its table is no entry.
  Record overlong = SignedImage(WIN_CERT_TYPE_EFI_GUID, BytesOf(rsa_sha256));
  // The certificate entry begins where the sample ends, with dwLength first. It now claims 4096
  // bytes, while the directory still gives the table 8 + 16 = 24.
  Store(MutableBytes(overlong), sizeof(SampleImage), uint32_t{0x1000});
  EXPECT_STATUS(ImageHashList(overlong, kTestOwner, crypto), EFI_UNSUPPORTED);
}

TEST(KeyPageDbx, ACertificateIsFoundWholeOrByItsDigest) {
  using namespace crypto_fixtures;
  const auto& crypto = LibraryCrypto();
  EXPECT_FALSE(DbxHoldsCertificate({}, kSigner, crypto));
  EXPECT_TRUE(DbxHoldsCertificate(SignatureList(EFI_CERT_X509_GUID, {kSigner}), kSigner, crypto));
  EXPECT_FALSE(DbxHoldsCertificate(SignatureList(EFI_CERT_X509_GUID, {kRoot}), kSigner, crypto));
  std::array<uint8_t, 48> digest{};
  // The digest covers the signed part of the certificate, not the whole file, so the entry is
  // built from kSignerTbs.
  ASSERT_OK(crypto::HashBytes(crypto::kCertHashAlgorithmTable[2], kSignerTbs, digest));
  Record revoked(digest.begin(), digest.end());
  // An entry of this type is the hash followed by a revocation time: 48 + 16 = 64 bytes. Resizing
  // adds the time as zeros.
  revoked.resize(digest.size() + sizeof(EFI_TIME));
  // The list of unknown type in front must not end the search.
  EXPECT_TRUE(DbxHoldsCertificate(kUnknown + SignatureList(EFI_CERT_X509_SHA384_GUID, {revoked}), kSigner, crypto));
  revoked[0] ^= 1;
  EXPECT_FALSE(DbxHoldsCertificate(SignatureList(EFI_CERT_X509_SHA384_GUID, {revoked}), kSigner, crypto));
}

TEST(KeyPageOwners, TheTypedGuidIsReadInItsTextOrderAndShownAgainSo) {
  const std::u16string typed = u"12345678-1234-1234-1234-123456789ABC";
  // 36 characters and a terminating zero. The array starts out zeroed, so shorter text is
  // terminated too.
  std::array<CHAR16, 37> field{};
  std::ranges::copy(typed, field.begin());
  const EFI_GUID owner = Must(ParseOwnerGuidText(field));
  EXPECT_EQ(owner, "12345678-1234-1234-1234-123456789ABC"_guid);
  // The first field is stored with its low byte first, so the text 12345678 begins with 0x78 in
  // memory. A reader that copied the digits in order would put 0x12 here.
  EXPECT_EQ(Load<uint8_t>(BytesOf(owner)), 0x78);
  EXPECT_EQ(Utf8(Must(FormatGuidText(owner)).View()), "12345678-1234-1234-1234-123456789ABC");

  // A plus sign where a dash belongs, one digit too few, and a letter that is no hexadecimal
  // digit.
  for (const std::u16string bad : {u"12345678-1234-1234-1234+123456789ABC", u"12345678-1234-1234-1234-123456789AB",
                                   u"12345678-1234-1234-1234-123456789ABG"}) {
    std::array<CHAR16, 37> text{};
    std::ranges::copy(bad, text.begin());
    EXPECT_FALSE(ParseOwnerGuidText(text)) << Utf8(Text(bad.data(), bad.size()));
  }
}

}  // namespace
}  // namespace lumvo::tests
