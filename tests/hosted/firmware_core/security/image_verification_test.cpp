// The secure-boot decision over an image's signatures and the keys of db and dbx, with signatures made by sbsign and
// OpenSSL's checks; the image's own digests are what each case says.
#include "firmware_core/security/image_verification.h"

#include <map>

#include "base/crypto/crypto.h"
#include "base/formats/authenticode.h"
#include "tests/hosted/firmware_core/security/image_fixtures.h"
#include "tests/hosted/firmware_core/security/library_crypto.h"
#include "tests/hosted/firmware_core/security/records.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using firmware_core::security::DecideImageFileLoad;
using firmware_core::security::DecideImageLoad;
using firmware_core::security::ImageCheckCrypto;
using firmware_core::security::ImageHash;
using firmware_core::security::ImageVerdict;
using firmware_core::security::ReadImageSignature;
using firmware_core::security::SignaturesInCertificateTable;
using namespace image_fixtures;

// Checks what the secure-boot decision says for given signatures, db and dbx, first with digests
// that a test double supplies and then on whole image files through the crypto driver. TestCrypto
// answers for the image's digests from a map, so a case can pair a real signature with any image
// digest, while certificates and signatures go to the real crypto functions. The remaining tests
// cover the two parsers that feed the decision: one reads a PKCS#7 signature, the other collects
// signatures from a certificate table. TableRow turns an ImageHash into the row number that
// HashCertificateTbs takes, with SHA-224 as row 0.
size_t TableRow(ImageHash hash) { return static_cast<size_t>(hash) - static_cast<size_t>(ImageHash::kSha224); }

// The digest that the signer put into its signature. Used as the image's SHA-256, it makes
// kBySigner match without any image being read.
Record SignedDigest() { return ToVector(Must(ReadImageSignature(kBySigner)).digest); }

class TestCrypto final : public ImageCheckCrypto {
 public:
  Result<void> ImageDigest(ImageHash hash, MutableBytes digest) override {
    const auto found = digests.find(hash);
    // A hash missing from the map stands for a digest that cannot be made; a test erases an entry
    // to get this.
    if (found == digests.end()) return EFI_UNSUPPORTED;
    MemoryMove(digest, found->second);
    return {};
  }
  Result<void> CertificateDigest(ImageHash hash, Bytes der, MutableBytes digest) override {
    return crypto::HashCertificateTbs(digest, TableRow(hash), der);
  }
  Result<void> VerifySignature(Bytes signature, std::span<const Bytes> trusted, Bytes content) override {
    // Counted before the check runs, so failed verifications count too and 0 means that none was
    // tried.
    ++verifications;
    return crypto::VerifyPkcs7Signature(signature, trusted, content);
  }

  // Only the SHA-256 entry belongs to the signature. The others are made-up values of the right
  // sizes, which the cases repeat in db or dbx to get a match.
  std::map<ImageHash, Record> digests{{ImageHash::kSha1, Digest(1, 20)},
                                      {ImageHash::kSha224, Digest(2, 28)},
                                      {ImageHash::kSha256, SignedDigest()},
                                      {ImageHash::kSha384, Digest(3, 48)},
                                      {ImageHash::kSha512, Digest(4, 64)}};
  int verifications = 0;
};

Record TbsDigest(ImageHash hash, Bytes certificate) {
  // The digest's length follows from the hash, because the entries of a signature list have a
  // fixed size for each type.
  Record digest(firmware_core::security::DigestSizeOf(hash));
  Must(crypto::HashCertificateTbs(digest, TableRow(hash), certificate));
  return digest;
}

// A revoked certificate's digest, with the time of its revocation behind it.
Record Revoked(ImageHash hash, Bytes certificate) { return TbsDigest(hash, certificate) + Record(16, 7); }

// A list of one certificate; such lists are joined with + where a database needs more than one.
Record X509(Bytes certificate) { return SignatureList(EFI_CERT_X509_GUID, {certificate}); }

TEST(ImageVerification, DecidesByDigestsCertificatesAndTheirRevocation) {
  const Record sha256 = SignedDigest();
  // The first 700 bytes of a real signature, which no longer parse. Such a signature authorises
  // nothing, but it does not stop the image's digest in db from allowing it.
  const Record cut(kBySigner, kBySigner + 700);
  const struct {
    const char* what;
    std::vector<Bytes> signatures;
    // Either a digest of the image or a certificate from the signer's chain is enough here, and
    // one good signature among several will do. SHA-1 and SHA-224 digests do not authorise.
    Record db;
    // A match here outweighs db: with the same SHA-256 in both, the verdict is revoked. The root
    // and the signer both count, as whole certificates or by digest, while a key outside the chain
    // changes nothing. Bytes that do not parse as lists revoke as well, so a damaged dbx never
    // lets an image through as if it were empty.
    Record dbx;
    ImageVerdict verdict;
  } cases[] = {
      {"unsigned, nothing in db", {}, {}, {}, ImageVerdict::kUnauthorised},
      {"unsigned, its SHA-256 in db",
       {},
       SignatureList(EFI_CERT_SHA256_GUID, {Digest(9), sha256}),
       {},
       ImageVerdict::kAllowed},
      {"unsigned, its SHA-512 in db",
       {},
       SignatureList(EFI_CERT_SHA512_GUID, {Digest(4, 64)}),
       {},
       ImageVerdict::kAllowed},
      {"its SHA-1 in db authorises nothing",
       {},
       SignatureList(EFI_CERT_SHA1_GUID, {Digest(1, 20)}),
       {},
       ImageVerdict::kUnauthorised},
      {"its SHA-224 in db authorises nothing",
       {},
       SignatureList(EFI_CERT_SHA224_GUID, {Digest(2, 28)}),
       {},
       ImageVerdict::kUnauthorised},
      {"its SHA-1 in dbx revokes",
       {kBySigner},
       X509(kRoot),
       SignatureList(EFI_CERT_SHA1_GUID, {Digest(1, 20)}),
       ImageVerdict::kRevoked},
      {"its SHA-256 in db and in dbx",
       {},
       SignatureList(EFI_CERT_SHA256_GUID, {sha256}),
       SignatureList(EFI_CERT_SHA256_GUID, {sha256}),
       ImageVerdict::kRevoked},
      {"another digest in dbx",
       {kBySigner},
       X509(kRoot),
       SignatureList(EFI_CERT_SHA256_GUID, {Digest(9)}),
       ImageVerdict::kAllowed},
      {"signed, the root of the signer's chain in db", {kBySigner}, X509(kRoot), {}, ImageVerdict::kAllowed},
      {"signed, the signer itself in db", {kBySigner}, X509(kSigner), {}, ImageVerdict::kAllowed},
      {"signed, only another key in db", {kBySigner}, X509(kOther), {}, ImageVerdict::kUnauthorised},
      {"signed by another key, the root in db", {kByOther}, X509(kRoot), {}, ImageVerdict::kUnauthorised},
      {"both signatures, the other key's first", {kByOther, kBySigner}, X509(kRoot), {}, ImageVerdict::kAllowed},
      {"signed, the root in db and in dbx", {kBySigner}, X509(kRoot), X509(kRoot), ImageVerdict::kRevoked},
      {"signed, the signer in dbx", {kBySigner}, X509(kRoot), X509(kSigner), ImageVerdict::kRevoked},
      {"signed, the root's SHA-256 in dbx",
       {kBySigner},
       X509(kRoot),
       SignatureList(EFI_CERT_X509_SHA256_GUID, {Revoked(ImageHash::kSha256, kRoot)}),
       ImageVerdict::kRevoked},
      {"signed, the signer's SHA-512 in dbx",
       {kBySigner},
       X509(kRoot),
       SignatureList(EFI_CERT_X509_SHA512_GUID, {Revoked(ImageHash::kSha512, kSigner)}),
       ImageVerdict::kRevoked},
      {"signed, the other key in dbx", {kBySigner}, X509(kRoot), X509(kOther), ImageVerdict::kAllowed},
      {"signed, the other key's SHA-384 in dbx",
       {kBySigner},
       X509(kRoot),
       SignatureList(EFI_CERT_X509_SHA384_GUID, {Revoked(ImageHash::kSha384, kOther)}),
       ImageVerdict::kAllowed},
      {"a signature cut short, the root in db", {cut}, X509(kRoot), {}, ImageVerdict::kUnauthorised},
      {"a signature cut short, the digest in db",
       {cut},
       SignatureList(EFI_CERT_SHA256_GUID, {sha256}),
       {},
       ImageVerdict::kAllowed},
      {"a dbx that does not parse", {kBySigner}, X509(kRoot), Record{1, 2, 3}, ImageVerdict::kRevoked},
  };
  for (const auto& test : cases) {
    // Made anew for each case, so no case sees the state of an earlier one.
    TestCrypto crypto;
    EXPECT_EQ(Must(DecideImageLoad(test.signatures, test.db, test.dbx, crypto)), test.verdict) << test.what;
  }
}

TEST(ImageVerification, ASignatureOfAnotherDigestCountsForNothing) {
  TestCrypto crypto;
  // The image's SHA-256 now differs from the one inside the signature. The signature is dropped
  // before it is verified, so the signer in dbx does not even make the verdict revoked.
  crypto.digests[ImageHash::kSha256] = Digest(5);
  const Bytes signatures[] = {kBySigner};
  EXPECT_EQ(Must(DecideImageLoad(signatures, X509(kRoot), X509(kSigner), crypto)), ImageVerdict::kUnauthorised);
  EXPECT_EQ(crypto.verifications, 0);
}

TEST(ImageVerification, ADigestThatCannotBeMadeMatchesNothing) {
  TestCrypto crypto;
  // Both the certificate and the digest in db would otherwise allow this image. Without its
  // SHA-256 neither can be matched, and the answer is a verdict and not an error.
  crypto.digests.erase(ImageHash::kSha256);
  const Bytes signatures[] = {kBySigner};
  const Record db = X509(kRoot) + SignatureList(EFI_CERT_SHA256_GUID, {SignedDigest()});
  EXPECT_EQ(Must(DecideImageLoad(signatures, db, {}, crypto)), ImageVerdict::kUnauthorised);
}

// The image's Authenticode digest, made here apart from the check.
Record ImageDigest(Bytes file, RuntimeCryptoHash hash, size_t size) {
  const AuthenticodeImage image = Must(ReadAuthenticodeImage(file));
  // FeedAuthenticodeRanges needs working space of one uint64_t for each section. It passes the
  // ranges to the callable one by one, so the digest is fed in pieces.
  std::vector<uint64_t> scratch(image.SectionCount());
  auto state = Must(LibraryCrypto().StartDigest(hash));
  Must(FeedAuthenticodeRanges(image, scratch, [&](Bytes range) { return state.Feed(range); }));
  // The caller gives the size that fits the hash, such as 28 for SHA-224.
  Record digest(size);
  Must(state.Finish(digest));
  return digest;
}

TEST(ImageVerification, DigestsAndChecksImageFilesThroughTheCryptoDriver) {
  const Record digest = SignedDigest();
  // The signature itself uses SHA-256, so this entry in dbx is found only if the image is digested
  // with other algorithms too.
  const Record sha224 = ImageDigest(kSignedImage, RuntimeCryptoHash::kSha224, 28);
  // Signing pads the odd-sized file up to the 8-byte boundary where its certificate table starts,
  // and the digest covers that padding. The check has to count the same padding for the unsigned
  // file, or this digest would not match.
  const Record odd_digest = ToVector(Must(ReadImageSignature(kOddBySigner)).digest);
  Record changed = ToVector(kSignedImage);
  changed[0x200] ^= 1;                                                      // The first byte of the code.
  // The headers still give the table its full size, which now ends 8 bytes past the file. Its case
  // has both the root and the digest in db and must still come out unauthorised.
  const Record cut(kSignedImage, kSignedImage + sizeof(kSignedImage) - 8);  // The table leaves the file.
  const struct {
    const char* what;
    Record file;
    Record db;
    Record dbx;
    ImageVerdict verdict;
  } cases[] = {
      {"signed, the root in db", ToVector(kSignedImage), X509(kRoot), {}, ImageVerdict::kAllowed},
      {"signed, nothing in db", ToVector(kSignedImage), {}, {}, ImageVerdict::kUnauthorised},
      {"signed, its digest in dbx", ToVector(kSignedImage), X509(kRoot), SignatureList(EFI_CERT_SHA256_GUID, {digest}),
       ImageVerdict::kRevoked},
      {"signed, its SHA-224 in dbx", ToVector(kSignedImage), X509(kRoot), SignatureList(EFI_CERT_SHA224_GUID, {sha224}),
       ImageVerdict::kRevoked},
      {"unsigned, the digest that the signer saw in db",
       ToVector(kImage),
       SignatureList(EFI_CERT_SHA256_GUID, {digest}),
       {},
       ImageVerdict::kAllowed},
      {"unsigned, of a size that signing pads, the signer's digest in db",
       ToVector(kOddImage),
       SignatureList(EFI_CERT_SHA256_GUID, {odd_digest}),
       {},
       ImageVerdict::kAllowed},
      {"signed, a byte of its code changed", changed, X509(kRoot), {}, ImageVerdict::kUnauthorised},
      {"a certificate table that leaves the file",
       cut,
       X509(kRoot) + SignatureList(EFI_CERT_SHA256_GUID, {digest}),
       {},
       ImageVerdict::kUnauthorised},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(Must(DecideImageFileLoad(test.file, test.db, test.dbx, LibraryCrypto())), test.verdict) << test.what;
  }
}

TEST(ImageSignature, ReadsTheDigestAndTheCarriedCertificates) {
  const auto signature = Must(ReadImageSignature(kBySigner));
  EXPECT_EQ(signature.hash, ImageHash::kSha256);
  EXPECT_EQ(signature.digest.size(), 32u);
  ASSERT_EQ(signature.certificates.size(), 1u);
  EXPECT_EQ(ToVector(signature.certificates[0]), ToVector(kSigner));
  // What the signer signed lies inside the signature, and holds the digest.
  EXPECT_TRUE(signature.signed_content.data() > kBySigner && signature.signed_content.data() < signature.digest.data());
  // The digest is the last thing in the signed content, so both end at the same byte: 32 bytes
  // after the digest begins.
  EXPECT_EQ(signature.digest.data() + 32, signature.signed_content.data() + signature.signed_content.size());
}

TEST(ImageSignature, RefusesEveryCutAndIndefiniteOrHugeLengths) {
  // Starts with no bytes at all and ends one byte short of the whole signature.
  for (size_t size = 0; size < sizeof(kBySigner); ++size) {
    EXPECT_EQ(ReadImageSignature(Bytes(kBySigner).first(size)).Status(), EFI_UNSUPPORTED) << size;
  }
  Record indefinite = ToVector(kBySigner);
  // Byte 0 is the outer tag and byte 1 begins its length. 0x80 means an indefinite length, which
  // DER does not allow, and 0x85 announces five more length bytes.
  indefinite[1] = 0x80;
  Record huge = ToVector(kBySigner);
  huge[1] = 0x85;
  Record wrong_type = ToVector(kBySigner);
  // The outer header takes 4 bytes and the identifier's own tag and length 2, so the last of its 9
  // bytes is at index 14.
  wrong_type[4 + 2 + 8] ^= 1;  // The last byte of the outer object identifier.
  for (const Record& bytes : {indefinite, huge, wrong_type}) {
    EXPECT_EQ(ReadImageSignature(bytes).Status(), EFI_UNSUPPORTED);
  }
}

// extra_length makes the header claim more bytes than the entry has, for tables that must be
// refused.
Record WinCertificate(uint16_t type, Bytes data, uint32_t extra_length = 0) {
  const WIN_CERTIFICATE header{static_cast<uint32_t>(sizeof(WIN_CERTIFICATE) + data.size() + extra_length),
                               WIN_CERT_REVISION_2_0, type};
  Record entry;
  Add(entry, BytesOf(header));
  Add(entry, data);
  // Pads the entry to a multiple of 8, where the next one has to begin; 13 bytes become 16. The
  // length in the header stays without the padding.
  entry.resize((entry.size() + 7) / 8 * 8);
  return entry;
}

TEST(ImageSignature, TakesTheSignedDataOfEachTableEntry) {
  // The first entry is of another type and is passed over, so two signatures come from three
  // entries, in the order of the table.
  const Record table = WinCertificate(WIN_CERT_TYPE_EFI_GUID, Digest(1, 24)) +
                       WinCertificate(WIN_CERT_TYPE_PKCS_SIGNED_DATA, kBySigner) +
                       WinCertificate(WIN_CERT_TYPE_PKCS_SIGNED_DATA, kByOther);
  const auto signatures = SignaturesInCertificateTable(table);
  ASSERT_EQ(signatures.size(), 2u);
  EXPECT_EQ(ToVector(signatures[0]), ToVector(kBySigner));
  EXPECT_EQ(ToVector(signatures[1]), ToVector(kByOther));
  // A table that does not hold together signs nothing, not even by its first entry.
  const Record broken = WinCertificate(WIN_CERT_TYPE_PKCS_SIGNED_DATA, kBySigner) +
                        WinCertificate(WIN_CERT_TYPE_PKCS_SIGNED_DATA, kByOther, 64);
  // The second entry claims 64 bytes more than it has, and its padding is at most 7, so it runs
  // past the end of the table. The sound entry before it is dropped with it.
  EXPECT_TRUE(SignaturesInCertificateTable(broken).empty());
}

}  // namespace
}  // namespace lumvo::tests
