// The wrapper over OpenSSL: digests against known answers, certificates, and signatures made by the openssl tool.
#include "base/crypto/crypto.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/images/crypto_check/fixtures.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using namespace crypto_fixtures;

// Feeds fixed texts, certificates and signatures to the wrapper and compares both the results and
// the status codes. One table of digests drives the first test and also supplies the answers for
// the wrapper's own algorithm table, whose rows are matched by position. The remaining tests take
// their DER data from the fixtures and damage copies or cut them short, to tell malformed input
// from input that merely fails to verify.
Bytes AsBytes(std::string_view text) { return BytesAt(text.data(), text.size()); }

// The digest functions of one algorithm, as the table's rows hold them.
struct Digest {
  const char* name;
  size_t (*state_size)();
  Result<void> (*start)(MutableBytes);
  Result<void> (*feed)(MutableBytes, Bytes);
  // The state comes first and the buffer for the digest second.
  Result<void> (*finish)(MutableBytes, MutableBytes);
  size_t digest_size;
  // The digest of the text "abc" in hexadecimal.
  const char* of_abc;
};

// The order is a rule: row n of the wrapper's table is checked against row n + 1 here, so its row
// 1 is SHA-256 and its row 3 SHA-512. A new row in between would break that pairing.
const Digest kDigests[] = {
    {"MD5", crypto::Md5StateSize, crypto::StartMd5, crypto::FeedMd5, crypto::FinishMd5, 16,
     "900150983cd24fb0d6963f7d28e17f72"},
    {"SHA-1", crypto::Sha1StateSize, crypto::StartSha1, crypto::FeedSha1, crypto::FinishSha1, 20,
     "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"SHA-256", crypto::Sha256StateSize, crypto::StartSha256, crypto::FeedSha256, crypto::FinishSha256, 32,
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"SHA-384", crypto::Sha384StateSize, crypto::StartSha384, crypto::FeedSha384, crypto::FinishSha384, 48,
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {"SHA-512", crypto::Sha512StateSize, crypto::StartSha512, crypto::FeedSha512, crypto::FinishSha512, 64,
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
     "2a9ac94fa54ca49f"},
};

TEST(Digests, GiveTheKnownAnswersFedWholeOrInPieces) {
  for (const Digest& digest : kDigests) {
    // Elements of 64 bits give the state its alignment, and the count is rounded up: 112 bytes
    // take 14 elements and 216 take 27.
    std::vector<uint64_t> state((digest.state_size() + 7) / 8);
    const MutableBytes state_bytes = MutableBytesAt(state.data(), digest.state_size());
    std::vector<uint8_t> out(digest.digest_size);
    ASSERT_OK(digest.start(state_bytes)) << digest.name;
    ASSERT_OK(digest.feed(state_bytes, AsBytes("a")));
    ASSERT_OK(digest.feed(state_bytes, {}));  // changes nothing
    ASSERT_OK(digest.feed(state_bytes, AsBytes("bc")));
    ASSERT_OK(digest.finish(state_bytes, out));
    EXPECT_EQ(out, BytesOfHex(digest.of_abc)) << digest.name;

    // A state that is short or out of line, and a digest buffer that is short, are refused.
    EXPECT_EQ(digest.start(state_bytes.first(state_bytes.size() - 1)).Status(), EFI_INVALID_PARAMETER);
    // One byte further on the address is odd. The span can then reach a byte past the vector, so
    // the refusal has to come before anything is written.
    EXPECT_EQ(digest.start(MutableBytesAt(reinterpret_cast<uint8_t*>(state.data()) + 1, state_bytes.size())).Status(),
              EFI_INVALID_PARAMETER);
    EXPECT_EQ(digest.feed({}, AsBytes("a")).Status(), EFI_INVALID_PARAMETER);
    // A short digest buffer has a status of its own, unlike a bad state.
    EXPECT_EQ(digest.finish(state_bytes, MutableBytes(out).first(out.size() - 1)).Status(), EFI_BUFFER_TOO_SMALL);
  }
  EXPECT_EQ(crypto::Sha256StateSize(), 112u);
  // SHA-384 is SHA-512 with other starting values and a shorter result, hence the equal state
  // sizes.
  EXPECT_EQ(crypto::Sha384StateSize(), 216u);
  EXPECT_EQ(crypto::Sha512StateSize(), 216u);
}

TEST(Digests, TheTableHashesWithEachRowButTheFirst) {
  std::vector<uint8_t> out(crypto::kLargestDigestSize);
  EXPECT_EQ(crypto::HashBytes(crypto::kCertHashAlgorithmTable[0], AsBytes("abc"), out).Status(), EFI_UNSUPPORTED);
  for (size_t row = 1; row < crypto::kCertHashAlgorithmTable.size(); ++row) {
    const crypto::CertHashAlgorithm& algorithm = crypto::kCertHashAlgorithmTable[row];
    ASSERT_OK(crypto::HashBytes(algorithm, AsBytes("abc"), out));
    // The buffer has room for the largest digest, and only its first digest_size bytes belong to
    // this row.
    EXPECT_EQ(std::vector(out.begin(), out.begin() + static_cast<ptrdiff_t>(algorithm.digest_size)),
              BytesOfHex(kDigests[row + 1].of_abc))
        << Utf8(algorithm.name);
  }
}

// The array has one place more than the limit, for the closing zero, which the returned length
// leaves out. The array is not cleared beforehand, so the check looks for a zero that the copy
// itself must write.
std::string CommonNameOf(const crypto::Certificate& certificate) {
  std::array<char, crypto::kCommonNameLimit + 1> name;
  const size_t length = crypto::CopyCommonName(certificate, name);
  EXPECT_EQ(name[length], 0);
  return std::string(name.data(), length);
}

TEST(Certificates, DecodeWithTheirKeysAndNames) {
  const crypto::Certificate signer = Must(crypto::DecodeDerCertificate(kSigner));
  // The size is in bytes: 256 stands for a key of 2048 bits.
  EXPECT_EQ(crypto::RsaModulusSize(Must(crypto::RsaKeyFromCertificate(signer))), 256u);
  EXPECT_EQ(CommonNameOf(signer), "Test Signer");

  // Nothing at all, a certificate that breaks off, and bytes that never were one.
  for (const Bytes bad : {Bytes(), Bytes(kSigner).first(100), Bytes(kContent)}) {
    EXPECT_EQ(crypto::DecodeDerCertificate(bad).Status(), EFI_INVALID_PARAMETER);
  }
}

TEST(Certificates, OneWithAnEllipticCurveKeyHasNoRsaKey) {
  const crypto::Certificate elliptic = Must(crypto::DecodeDerCertificate(kElliptic));
  // Decoding succeeds and only asking for an RSA key fails, with a status that sets it apart from
  // a damaged certificate. The name stays readable.
  EXPECT_EQ(crypto::RsaKeyFromCertificate(elliptic).Status(), EFI_UNSUPPORTED);
  EXPECT_EQ(CommonNameOf(elliptic), "Test Curve");
}

TEST(Certificates, TheToBeSignedPartIsHashedOnlyInsideTheBytes) {
  for (size_t row = 1; row < crypto::kCertHashAlgorithmTable.size(); ++row) {
    // Both buffers start as zeros and are compared whole, so the bytes behind a shorter digest
    // have to agree as well.
    std::vector<uint8_t> expected(crypto::kLargestDigestSize), digest(crypto::kLargestDigestSize);
    ASSERT_OK(crypto::HashBytes(crypto::kCertHashAlgorithmTable[row], kSignerTbs, expected));
    ASSERT_OK(crypto::HashCertificateTbs(digest, row, kSigner));
    EXPECT_EQ(digest, expected) << row;
  }
  std::vector<uint8_t> digest(crypto::kLargestDigestSize);
  // Usable rows are 1 to 3; the numbers on either side are refused although the certificate is
  // good.
  EXPECT_EQ(crypto::HashCertificateTbs(digest, 0, kSigner).Status(), EFI_UNSUPPORTED);
  EXPECT_EQ(crypto::HashCertificateTbs(digest, 4, kSigner).Status(), EFI_UNSUPPORTED);

  // Lengths are checked against the bytes that are really there. In the second entry the outer
  // sequence holds three bytes, two of which are the inner header, so one is left where 0x7F
  // claims 127. In the third, 0x82 announces two length bytes, and 0x1000 claims 4096 where none
  // are left.
  const std::vector<uint8_t> bad[] = {
      {},
      {0x30, 0x03, 0x30, 0x7F, 0x00},              // the inner length runs past the end
      {0x30, 0x04, 0x30, 0x82, 0x10, 0x00},        // and so does a long one
      {0x30, 0x80, 0x30, 0x00, 0x00, 0x00},        // indefinite lengths are not DER
      {0x31, 0x02, 0x30, 0x00},                    // not a sequence outside
      {0x30, 0x02, 0x02, 0x00},                    // nor inside
      {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x30},  // an outer length past the end
  };
  for (const std::vector<uint8_t>& der : bad) {
    EXPECT_EQ(crypto::HashCertificateTbs(digest, 1, der).Status(), EFI_INVALID_PARAMETER) << der.size();
  }
  // The last byte belongs to the signature, so the part to be hashed is still complete. The outer
  // length now runs one byte past the end, and that alone is enough for a refusal.
  EXPECT_EQ(crypto::HashCertificateTbs(digest, 1, Bytes(kSigner).first(sizeof(kSigner) - 1)).Status(),
            EFI_INVALID_PARAMETER);
}

TEST(Signatures, VerifyAgainstAnyCertificateOfTheChain) {
  // The ContentInfo's sequence and identifier, then the explicit [0] around the bare SignedData.
  constexpr size_t kContentInfoHeader = 4 + 11 + 4;
  // Makes sure that the offset fits this fixture: four bytes of sequence header with a two-byte
  // length, eleven of identifier, then four of the [0] header. A signature short enough for a
  // shorter length form would shift everything after it.
  ASSERT_EQ(ToVector(Bytes(kSignature).subspan(4, 11)), BytesOfHex("06092a864886f70d010702"));
  const Bytes bare = Bytes(kSignature).subspan(kContentInfoHeader);
  std::vector<uint8_t> changed(std::begin(kContent), std::end(kContent));
  // A single changed bit must be enough to fail.
  changed.back() ^= 1;
  // The digest named first, SHA-256 in the algorithms' set, made one that nobody knows.
  std::vector<uint8_t> unknown_digest(std::begin(kSignature), std::end(kSignature));
  const std::vector<uint8_t> sha256 = BytesOfHex("0609608648016503040201");
  const auto at = std::ranges::search(unknown_digest, sha256).begin();
  // Without a match the write below would land outside the vector.
  ASSERT_NE(at, unknown_digest.end());
  // Index 5 is the 0x01 after 06 09 60 86 48. Changing it in place keeps every DER length right,
  // so the signature still parses and fails for its digest, not for its form.
  at[5] = 0x06;

  struct Case {
    const char* what;
    Bytes signature;
    std::vector<Bytes> trusted;
    Bytes content;
    EFI_STATUS status;
  };
  // EFI_SECURITY_VIOLATION answers well-formed input that does not verify, and
  // EFI_INVALID_PARAMETER a signature or an anchor that cannot be parsed. One fitting certificate
  // in the list is enough, wherever it stands.
  const Case cases[] = {
      {"root", kSignature, {kRoot}, kContent, EFI_SUCCESS},
      {"signer itself", kSignature, {kSigner}, kContent, EFI_SUCCESS},
      {"among others", kSignature, {kStranger, kRoot}, kContent, EFI_SUCCESS},
      {"bare SignedData", bare, {kRoot}, kContent, EFI_SUCCESS},
      {"stranger", kSignature, {kStranger}, kContent, EFI_SECURITY_VIOLATION},
      {"no trust", kSignature, {}, kContent, EFI_SECURITY_VIOLATION},
      {"changed content", kSignature, {kRoot}, changed, EFI_SECURITY_VIOLATION},
      {"no content", kSignature, {kRoot}, {}, EFI_SECURITY_VIOLATION},
      {"unknown digest", unknown_digest, {kRoot}, kContent, EFI_SECURITY_VIOLATION},
      {"cut signature", Bytes(kSignature).first(sizeof(kSignature) - 10), {kRoot}, kContent, EFI_INVALID_PARAMETER},
      {"no signature", kContent, {kRoot}, kContent, EFI_INVALID_PARAMETER},
      {"a certificate", kRoot, {kRoot}, kContent, EFI_INVALID_PARAMETER},
      {"bad anchor", kSignature, {kContent}, kContent, EFI_INVALID_PARAMETER},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(crypto::VerifyPkcs7Signature(test.signature, test.trusted, test.content).Status(), test.status)
        << test.what;
  }
}

TEST(Random, BytesDifferFromCallToCall) {
  // Both start as zeros, so a call that reports success without writing anything would leave them
  // equal and be noticed.
  std::vector<uint8_t> first(32), second(32);
  ASSERT_OK(crypto::RandomBytes(first));
  ASSERT_OK(crypto::RandomBytes(second));
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace lumvo::tests
