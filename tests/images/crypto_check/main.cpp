// Runs OpenSSL in the firmware as the images do: a digest, a signature checked against its root and refused over
// changed content, and random bytes seeded from the machine's timer. Prints a line for each.
#include "base/crypto/crypto.h"
#include "base/print/console.h"
#include "tests/images/crypto_check/fixtures.h"

namespace lumvo {
namespace {

using namespace tests::crypto_fixtures;

constexpr uint8_t kSha256OfAbc[] = {0xBA, 0x78, 0x16, 0xBF, 0x8F, 0x01, 0xCF, 0xEA, 0x41, 0x41, 0x40,
                                    0xDE, 0x5D, 0xAE, 0x22, 0x23, 0xB0, 0x03, 0x61, 0xA3, 0x96, 0x17,
                                    0x7A, 0x9C, 0xB4, 0x10, 0xFF, 0x61, 0xF2, 0x00, 0x15, 0xAD};

const char16_t* Verdict(bool good) { return good ? u"ok" : u"FAILED"; }

bool DigestIsRight() {
  uint8_t digest[crypto::kSha256DigestSize] = {};
  constexpr uint8_t kAbc[] = {'a', 'b', 'c'};
  return crypto::HashBytes(crypto::kCertHashAlgorithmTable[1], kAbc, digest) &&
         MemoryCompare(Bytes(digest), Bytes(kSha256OfAbc)) == 0;
}

bool SignatureIsChecked() {
  const Bytes trusted[] = {kRoot};
  uint8_t changed[sizeof(kContent)];
  MemoryMove(changed, Bytes(kContent));
  changed[0] ^= 1;
  return crypto::VerifyPkcs7Signature(kSignature, trusted, kContent) &&
         crypto::VerifyPkcs7Signature(kSignature, trusted, changed).Status() == EFI_SECURITY_VIOLATION;
}

bool RandomBytesDiffer() {
  uint8_t first[16] = {}, second[16] = {};
  return crypto::RandomBytes(first) && crypto::RandomBytes(second) && MemoryCompare(Bytes(first), Bytes(second)) != 0;
}

}  // namespace

EFI_STATUS Main() {
  PrintToConsole(u"SHA-256: %s\r\n", Verdict(DigestIsRight()));
  PrintToConsole(u"PKCS#7: %s\r\n", Verdict(SignatureIsChecked()));
  PrintToConsole(u"Random: %s\r\n", Verdict(RandomBytesDiffer()));
  return EFI_SUCCESS;
}

}  // namespace lumvo
