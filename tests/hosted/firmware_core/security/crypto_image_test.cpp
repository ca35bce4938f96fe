// The runtime crypto driver: its writable sections as each call finds them, and its members' arguments and answers
// over the wrapper, through the view that the core calls them by.
#include <array>
#include <cstring>

#include "firmware_core/security/crypto_image/pristine_data.h"
#include "tests/hosted/firmware_core/security/fixtures.h"
#include "tests/hosted/firmware_core/security/library_crypto.h"
#include "tests/hosted/firmware_core/security/records.h"
#include "tests/images/crypto_check/fixtures.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using firmware_core::security::crypto_image::PristineData;
using namespace key_fixtures;

// Calls the crypto driver through the wrapper that LibraryCrypto() gives, and through its raw
// Members() table where a null argument has to reach the driver itself. The PristineData test
// stands apart: it needs no crypto, only two arrays that play writable sections and a buffer for
// their copy. The service tests go from digests over certificates to PKCS#7, using the fixture
// keys as input. Refusals are compared by exact status, since a short buffer, a bad argument and
// an unknown algorithm each have their own.
TEST(PristineData, EachCallFindsTheSectionsAsTheyAreBetweenCalls) {
  std::array<uint8_t, 48> data;
  std::array<uint8_t, 80> zeroed{};
  data.fill(0x5A);
  std::array<uint8_t, 128> copy;
  const MutableBytes sections[] = {data, zeroed};
  PristineData pristine;
  // The copy has to hold all sections together: 48 + 80 = 128 bytes, so this buffer fits exactly
  // and the 127 bytes tried below do not.
  ASSERT_OK(pristine.Keep(sections, copy));

  // Run hands back what the callable returns, here 7, and undoes its writes. The last byte of one
  // section and the first of the other are written, where a wrong split between sections would
  // show.
  EXPECT_EQ(pristine.Run([&] {
    data[47] = 1;
    zeroed[0] = 2;
    return 7;
  }),
            7);
  EXPECT_EQ(data[47], 0x5A);
  EXPECT_EQ(zeroed[0], 0);
  // What changes between calls, as a relocation does, is what the next call starts from and comes back to.
  data[0] = 0x42;
  // The byte returns to 0x42, not to the 0x5A that it had at Keep, so the state to restore is the
  // one found when Run begins.
  pristine.Run([&] { return data[0] = 0; });
  EXPECT_EQ(data[0], 0x42);

  EXPECT_EQ(pristine.Keep(sections, std::span(copy).first(127)).Status(), EFI_BUFFER_TOO_SMALL);
  const std::vector<MutableBytes> too_many(PristineData::kMostSections + 1, MutableBytes(data));
  EXPECT_EQ(pristine.Keep(too_many, copy).Status(), EFI_UNSUPPORTED);
}

// The PKCS#7 of a signed write.
Bytes Pkcs7Of(Bytes write) {
  uint32_t length;
  // The certificate's length is the first field of AuthInfo. It is copied out because the write is
  // a plain byte array with no promised alignment.
  std::memcpy(&length, write.data() + offsetof(EFI_VARIABLE_AUTHENTICATION_2, AuthInfo), sizeof(length));
  // The length counts the certificate header as well as the data, so the header's size comes off;
  // the signature lists behind the PKCS#7 stay outside the view.
  return write.subspan(sizeof(EFI_VARIABLE_AUTHENTICATION_2), length - sizeof(WIN_CERTIFICATE_UEFI_GUID));
}

TEST(CryptoService, DigestsAndCertificatesAnswerAsTheProtocolSays) {
  const auto& crypto = LibraryCrypto();
  uint8_t digest[32];
  ASSERT_OK(crypto.Hash(RuntimeCryptoHash::kSha256, BytesOf(std::string_view("abc")), digest));
  EXPECT_EQ(ToVector(digest), BytesOfHex("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
  // Feeding "a" and then "bc" must give the digest of "abc" made in one call, wherever the input
  // is split.
  auto pieces = Must(crypto.StartDigest(RuntimeCryptoHash::kSha256));
  ASSERT_OK(pieces.Feed(BytesOf(std::string_view("a"))));
  ASSERT_OK(pieces.Feed(BytesOf(std::string_view("bc"))));
  uint8_t again[32];
  ASSERT_OK(pieces.Finish(again));
  EXPECT_EQ(ToVector(again), ToVector(digest));
  EXPECT_EQ(crypto.Hash(static_cast<RuntimeCryptoHash>(9), {}, digest).Status(), EFI_UNSUPPORTED);
  EXPECT_EQ(crypto.Hash(RuntimeCryptoHash::kSha512, {}, digest).Status(), EFI_BUFFER_TOO_SMALL);

  EXPECT_TRUE(crypto.IsCertificate(kPk));
  Record trailing = ToVector(kPk);
  trailing.push_back(0);
  EXPECT_FALSE(crypto.IsCertificate(trailing));
  EXPECT_FALSE(crypto.IsCertificate(BytesOf(kPk).first(100)));
  uint8_t tbs[64];
  ASSERT_OK(crypto.HashCertificateTbs(RuntimeCryptoHash::kSha384, kPk, tbs));
  EXPECT_EQ(crypto.HashCertificateTbs(RuntimeCryptoHash::kSha1, kPk, tbs).Status(), EFI_UNSUPPORTED);
  // SHA-512 needs 64 bytes, so 63 are refused, here as an invalid parameter and not as the small
  // buffer that Hash reports. The SHA-384 call above shows that a buffer longer than the 48-byte
  // digest is accepted.
  EXPECT_EQ(crypto.HashCertificateTbs(RuntimeCryptoHash::kSha512, kPk, std::span(tbs).first(63)).Status(),
            EFI_INVALID_PARAMETER);
}

TEST(CryptoService, ACertificatesFactsAreOfTheCertificateThatTheBytesBeginWith) {
  using namespace crypto_fixtures;
  const auto& crypto = LibraryCrypto();
  const auto name = [](const RuntimeCryptoCertificateFacts& facts) {
    return std::string(facts.CommonName, facts.CommonNameSize);
  };
  const struct {
    Bytes certificate;
    bool rsa;
    // Counted in bytes: 256 stands for a 2048-bit key. A key that is not RSA has 0.
    uint32_t modulus_size;
    std::string name;
  } kCases[] = {
      {kSigner, true, 256, "Test Signer"},
      {kSmallKey, true, 128, "Test Small Key"},
      {kElliptic, false, 0, "Test Curve"},
  };
  for (const auto& each : kCases) {
    const auto facts = Must(crypto.CertificateFacts(each.certificate));
    EXPECT_EQ(facts.KeyIsRsa != 0, each.rsa) << each.name;
    EXPECT_EQ(facts.RsaModulusSize, each.modulus_size) << each.name;
    EXPECT_EQ(name(facts), each.name);
    // The name is followed by a zero that CommonNameSize does not count.
    EXPECT_EQ(facts.CommonName[facts.CommonNameSize], 0) << each.name;
  }

  // Bytes behind the certificate, which a key file may carry, are allowed here and nowhere else.
  const Record trailing = ToVector(kSigner) + Record{'\r', '\n'};
  EXPECT_EQ(name(Must(crypto.CertificateFacts(trailing))), "Test Signer");
  EXPECT_FALSE(crypto.IsCertificate(trailing));
  for (const Bytes bad : {Bytes(), Bytes(kSigner).first(sizeof(kSigner) - 1), Bytes(kContent)}) {
    EXPECT_EQ(crypto.CertificateFacts(bad).Status(), EFI_INVALID_PARAMETER);
  }
  RuntimeCryptoCertificateFacts facts;
  EXPECT_EQ(crypto.Members().GetCertificateFacts(kSigner, sizeof(kSigner), nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(crypto.Members().GetCertificateFacts(nullptr, 0, &facts), EFI_INVALID_PARAMETER);

  // A driver of the first revision ends its table before the member, which is then not called.
  RuntimeCryptoProtocol first = crypto.Members();
  // With the member null, a wrapper that called it regardless would crash, so EFI_UNSUPPORTED has
  // to come from the wrapper's own check.
  first.Revision = RuntimeCryptoProtocol::kFirstRevision;
  first.GetCertificateFacts = nullptr;
  EXPECT_EQ(crypto::CryptoService(first).CertificateFacts(kSigner).Status(), EFI_UNSUPPORTED);
}

TEST(CryptoService, TellsASignaturesChainAndContent) {
  const auto& crypto = LibraryCrypto();
  const Bytes by_child = Pkcs7Of(BytesOf(kDbByKekChild));
  const auto chains = Must(crypto.SignerChains(by_child));
  ASSERT_EQ(chains.certificates.size(), 1U);
  EXPECT_EQ(ToVector(chains.certificates[0]), ToVector(kKekChild));
  // A signature made over detached content carries none.
  EXPECT_EQ(crypto.SignedContent(by_child).Status(), EFI_NOT_FOUND);
  EXPECT_EQ(crypto.SignerChains(BytesOf(kPk)).Status(), EFI_INVALID_PARAMETER);

  // The KEK issued the signer and is trusted here, which leaves the wrong content as the reason
  // for the refusal.
  const Bytes serialization_signer[] = {kKek};
  EXPECT_EQ(crypto.VerifyPkcs7Signature(by_child, serialization_signer, BytesOf(std::string_view("other"))).Status(),
            EFI_SECURITY_VIOLATION);
  const RuntimeCryptoProtocol& protocol = crypto.Members();
  EXPECT_EQ(protocol.VerifyPkcs7(nullptr, 0, nullptr, 0, nullptr, 0), EFI_INVALID_PARAMETER);
  EXPECT_EQ(protocol.VerifyPkcs7(by_child.data(), by_child.size(), nullptr, 1, nullptr, 0), EFI_INVALID_PARAMETER);
  size_t size = 0;
  // A null buffer with size 0 asks for the size needed: one uint32_t beside the bytes of the
  // single certificate.
  EXPECT_EQ(protocol.GetSignerChains(by_child.data(), by_child.size(), nullptr, &size), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, sizeof(uint32_t) + sizeof(kKekChild));
}

}  // namespace
}  // namespace lumvo::tests
