// The image services while secure boot is on, with the crypto driver's members installed by the test and keys of
// image digests: what LoadImage gives for an image that db names, one that dbx revokes and one that no key lets in.
#include "base/formats/authenticode.h"
#include "tests/hosted/firmware_core/security/fixtures.h"
#include "tests/hosted/firmware_core/security/library_crypto.h"
#include "tests/hosted/firmware_core/security/records.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "uefi/lumvo/runtime_crypto.h"

namespace lumvo::tests {
namespace {

constexpr uint32_t kKeyWrite = 0x27;

void InstallCrypto() {
  EFI_HANDLE handle = nullptr;
  auto* protocol = const_cast<RuntimeCryptoProtocol*>(&firmware_core::security::crypto_image::Operations());
  ASSERT_EQ(
      BootServices().InstallProtocolInterface(&handle, &RuntimeCryptoProtocol::kGuid, EFI_NATIVE_INTERFACE, protocol),
      EFI_SUCCESS);
}

Record Sha256Of(Bytes file) {
  const AuthenticodeImage image = Must(ReadAuthenticodeImage(file));
  std::vector<uint64_t> scratch(image.SectionCount());
  auto state = Must(LibraryCrypto().StartDigest(RuntimeCryptoHash::kSha256));
  Must(FeedAuthenticodeRanges(image, scratch, [&](Bytes range) { return state.Feed(range); }));
  Record digest(32);
  Must(state.Finish(digest));
  return digest;
}

EFI_STATUS SetKeys(const char16_t* name, const EFI_GUID& vendor, Bytes data) {
  return RuntimeServices().SetVariable(name, &vendor, kKeyWrite, data.size(), data.data());
}

TEST(SecureBootImages, LoadImageLetsInRevokesOrHoldsByTheKeys) {
  int started = 0;
  const auto entry = [&](auto...) {
    ++started;
    return EFI_SUCCESS;
  };
  const Blob named = ImageOf(entry), revoked = ImageOf(entry), unknown = ImageOf(entry);
  Machine machine({.volume = {{"Own", {7, 0, 0, {}}, ImageOf(entry)}}});
  InstallCrypto();
  // In setup mode the databases need the header only, and the PK signs itself.
  const EFI_TIME stamp = Stamp(2026, 1, 1);
  ASSERT_EQ(SetKeys(u"db", EFI_IMAGE_SECURITY_DATABASE_GUID,
                    Unsigned(stamp, SignatureList(EFI_CERT_SHA256_GUID, {Sha256Of(named)}))),
            EFI_SUCCESS);
  ASSERT_EQ(SetKeys(u"dbx", EFI_IMAGE_SECURITY_DATABASE_GUID,
                    Unsigned(stamp, SignatureList(EFI_CERT_SHA256_GUID, {Sha256Of(revoked)}))),
            EFI_SUCCESS);
  ASSERT_EQ(SetKeys(u"PK", EFI_GLOBAL_VARIABLE, BytesOf(key_fixtures::kPkByPk)), EFI_SUCCESS);
  machine.Restart();
  InstallCrypto();

  const auto load = [](Bytes file, EFI_HANDLE& image) {
    return BootServices().LoadImage(false, ImageHandle(), nullptr, file.data(), file.size(), &image);
  };
  EFI_HANDLE image = nullptr;
  ASSERT_EQ(load(named, image), EFI_SUCCESS);
  EXPECT_EQ(BootServices().StartImage(image, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(started, 1);

  image = nullptr;
  EXPECT_EQ(load(revoked, image), EFI_ACCESS_DENIED);
  EXPECT_EQ(image, nullptr);

  EXPECT_EQ(load(unknown, image), EFI_SECURITY_VIOLATION);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(BootServices().StartImage(image, nullptr, nullptr), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(started, 1);
  EXPECT_EQ(BootServices().UnloadImage(image), EFI_SUCCESS);

  // The firmware's own volumes are not checked.
  EXPECT_EQ(BootServices().StartImage(machine.Load("Own"), nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(started, 2);
}

}  // namespace
}  // namespace lumvo::tests
