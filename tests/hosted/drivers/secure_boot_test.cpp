// The key pages on a hosted machine whose variable service checks the key writes: enrolment from files on a disk,
// the deletion pages, the reset, and custom mode, which no reset or failure leaves open.
#include <array>

#include "base/crypto/crypto.h"
#include "base/hii/registered_forms.h"
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "drivers/secure_boot/configuration.h"
#include "drivers/secure_boot/key_variables.h"
#include "drivers/secure_boot/signature_lists.h"
#include "firmware_core/security/crypto_image/operations.h"
#include "tests/hosted/firmware_core/security/fixtures.h"
#include "tests/hosted/firmware_core/security/records.h"
#include "tests/support/check.h"
#include "tests/support/forms/form_user.h"
#include "uefi/lumvo/runtime_crypto.h"
#include "uefi/protocol/form_browser2.h"
#include "uefi/protocol/hii_config_access.h"

namespace lumvo::tests {
namespace {

using namespace keys;
using namespace drivers::secure_boot;
using key_fixtures::kDb;
using key_fixtures::kKek;
using key_fixtures::kPk;

constexpr std::string_view kOwnerText = "12345678-1234-1234-1234-123456789ABC";
constexpr EFI_GUID kOwner = "12345678-1234-1234-1234-123456789ABC"_guid;

// The crypto driver's members as a protocol of the test; the driver itself runs in the machine tests.
void InstallCrypto() {
  EFI_HANDLE handle = nullptr;
  auto* protocol = const_cast<RuntimeCryptoProtocol*>(&firmware_core::security::crypto_image::Operations());
  ASSERT_OK(
      BootServices().InstallProtocolInterface(&handle, &RuntimeCryptoProtocol::kGuid, EFI_NATIVE_INTERFACE, protocol));
}

std::optional<Record> Stored(TerminatedText name, const EFI_GUID& vendor) {
  const auto value = ReadVariableToPool(name, vendor);
  if (!value) return std::nullopt;
  return ToVector(*value);
}

uint8_t Mode(TerminatedText name, const EFI_GUID& vendor) { return Must(ReadModeByte(name, vendor)); }

// A key written as the pages write it, in custom mode.
void Preload(TerminatedText name, const EFI_GUID& vendor, const Record& lists) {
  ASSERT_OK(SetCustomMode(kCustomSecureBootMode));
  ASSERT_OK(WriteVariable(name, vendor, kKeyAttributes,
                          Must(BuildTimeBasedAuthHeader(lists, {.Year = 2026, .Month = 1, .Day = 1}))));
  ASSERT_OK(SetCustomMode(kStandardSecureBootMode));
}

Record ListOf(const EFI_GUID& type, const EFI_GUID& owner, Bytes data) {
  return ToVector(Must(BuildSignatureList(type, owner, data)));
}

class KeyPages : public testing::Test {
 protected:
  KeyPages() {
    InstallCrypto();
    machine_.AddDiskWith({{"db.der", Blob(std::begin(kDb), std::end(kDb))},
                          {"kek.der", Blob(std::begin(kKek), std::end(kKek))},
                          {"pk.cer", Blob(std::begin(kPk), std::end(kPk))},
                          {"db.cer", "a text that is no certificate\r\n"},
                          {"db_tail.der", Blob(std::begin(kDb), std::end(kDb)) + Record{'\r', '\n'}}});
  }

  void Restart() {
    machine_.Restart();
    InstallCrypto();
  }

  void Open() {
    machine_.Launch([] {
      EFI_HII_HANDLE list = nullptr;
      for (const EFI_HII_HANDLE handle : Must(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS))) {
        if (Must(RegisteredForms::Of(handle)).Find(SecureBootFormsGuid) != nullptr) list = handle;
      }
      auto* browser = Must(LocateProtocol<EFI_FORM_BROWSER2_PROTOCOL>());
      EXPECT_OK(browser->SendForm(browser, &list, 1, &SecureBootFormsGuid, 0, nullptr, nullptr));
    });
    ASSERT_TRUE(user_.Sees("Current Secure Boot State")) << user_.Screen();
  }

  void OpenCustomOptions() {
    Open();
    user_.Pick("Secure Boot Mode", "Custom Mode");
    user_.Choose("Custom Secure Boot Options");
    ASSERT_TRUE(user_.Sees("PK Options")) << user_.Screen();
  }

  // From the custom options to an enrolment page, with the file chosen; the page shows its name.
  void ChooseFile(std::string_view options, std::string_view enroll, std::string_view using_file, std::string_view file,
                  bool with_owner = true) {
    user_.Choose(options);
    user_.Choose(enroll);
    if (with_owner) user_.Enter("Signature GUID", kOwnerText);
    user_.Choose(using_file);
    user_.ChooseFile(file);
    ASSERT_TRUE(user_.Sees("Commit Changes and Exit")) << user_.Screen();
    ASSERT_TRUE(user_.Sees(file)) << user_.Screen();
  }

  void Commit() {
    user_.Choose("Commit Changes and Exit");
    ASSERT_TRUE(user_.Sees("DBT Options")) << user_.Screen();
  }

  Machine machine_{{.volume = {"FormPresenter", "SecureBootSetup"}}};
  FormUser user_{machine_};
};

TEST_F(KeyPages, ASecondCopyOfTheDriverDoesNotStart) {
  machine_.Launch("SecureBootSetup");
  EXPECT_EQ(machine_.Finish(), EFI_ALREADY_STARTED);
}

TEST_F(KeyPages, DbKekAndPkAreEnrolledFromCertificateFiles) {
  OpenCustomOptions();
  EXPECT_EQ(Mode(kSetupModeName, EFI_GLOBAL_VARIABLE), kSetupMode);
  ChooseFile("DB Options", "Enroll Signature", "Enroll Signature Using File", "db.der");
  Commit();
  ChooseFile("KEK Options", "Enroll KEK", "Enroll KEK using File", "kek.der");
  Commit();
  ChooseFile("PK Options", "Enroll PK", "Enroll PK Using File", "pk.cer", false);
  Commit();

  EXPECT_EQ(Stored(kDbName, EFI_IMAGE_SECURITY_DATABASE_GUID), ListOf(EFI_CERT_X509_GUID, kOwner, kDb));
  EXPECT_EQ(Stored(kKekName, EFI_GLOBAL_VARIABLE), ListOf(EFI_CERT_X509_GUID, kOwner, kKek));
  EXPECT_EQ(Stored(kPkName, EFI_GLOBAL_VARIABLE), ListOf(EFI_CERT_X509_GUID, EFI_GLOBAL_VARIABLE, kPk));
  EXPECT_EQ(Mode(kSetupModeName, EFI_GLOBAL_VARIABLE), kUserMode);
  // Leaving the enrolment page left custom mode.
  EXPECT_EQ(Mode(kCustomModeName, CustomModeVendorGuid), kStandardSecureBootMode);
  Restart();
  EXPECT_EQ(Mode(kSecureBootName, EFI_GLOBAL_VARIABLE), kSecureBootEnabled);
}

TEST_F(KeyPages, AFileNamedAsACertificateThatIsNoneIsRefusedAndNothingIsWritten) {
  OpenCustomOptions();
  ChooseFile("DB Options", "Enroll Signature", "Enroll Signature Using File", "db.cer");
  user_.Choose("Commit Changes and Exit");
  EXPECT_TRUE(user_.Sees("ERROR: Unsupported file type!")) << user_.Screen();
  EXPECT_TRUE(user_.Sees("Only supports DER-encoded X509 certificate and executable EFI image")) << user_.Screen();
  user_.Press(kEnter);
  EXPECT_FALSE(Stored(kDbName, EFI_IMAGE_SECURITY_DATABASE_GUID));
  // The same name offered as PK.
  ChooseFile("PK Options", "Enroll PK", "Enroll PK Using File", "db.cer", false);
  user_.Choose("Commit Changes and Exit");
  EXPECT_TRUE(user_.Sees("Only DER encoded certificate file (*.cer/der/crt) is supported.")) << user_.Screen();
  user_.Press(kEnter);
  EXPECT_FALSE(Stored(kPkName, EFI_GLOBAL_VARIABLE));
}

TEST_F(KeyPages, ACertificateEntryShowsItsSubjectsCommonName) {
  Preload(kDbxName, EFI_IMAGE_SECURITY_DATABASE_GUID, ListOf(EFI_CERT_X509_GUID, kOwner, kDb));
  OpenCustomOptions();
  user_.Choose("DBX Options");
  user_.Choose("Delete Signature");
  user_.Choose("Signature List, Entry-1");
  user_.MoveTo("Signature Data, Entry-1");
  EXPECT_TRUE(user_.Sees("CN = Test db")) << user_.Screen();
}

TEST_F(KeyPages, EachKekEntryHasACheckboxThatDeletesIt) {
  const Record rsa = SignatureList(EFI_CERT_RSA2048_GUID, {Record(256, 1)});
  const Record certificates = SignatureList(EFI_CERT_X509_GUID, {Bytes(kKek), Bytes(kKek)});
  Preload(kKekName, EFI_GLOBAL_VARIABLE, rsa + certificates);
  OpenCustomOptions();
  user_.Choose("KEK Options");
  user_.Choose("Delete KEK");
  // Each owner wraps beside its checkbox.
  ASSERT_TRUE(user_.Sees("RSA2048_SHA256_GUID")) << user_.Screen();
  user_.Choose("11111111-2222-3333-4444-55");
  // The RSA key was the first entry, and its list goes with it.
  EXPECT_EQ(Stored(kKekName, EFI_GLOBAL_VARIABLE), certificates);
}

TEST_F(KeyPages, CheckedEntriesOfADbxListAreDeletedAndTheRestStays) {
  Record first(32, 0xA1), second(32, 0xB2);
  const Record hashes = SignatureList(EFI_CERT_SHA256_GUID, {first, second});
  const Record revoked = SignatureList(EFI_CERT_X509_SHA256_GUID, {Record(48, 0xC3)});
  Preload(kDbxName, EFI_IMAGE_SECURITY_DATABASE_GUID, hashes + revoked);
  OpenCustomOptions();
  user_.Choose("DBX Options");
  user_.Choose("Delete Signature");
  ASSERT_TRUE(user_.Sees("Signature List, Entry-2")) << user_.Screen();
  user_.Choose("Signature List, Entry-1");
  ASSERT_TRUE(user_.Sees("Signature Data, Entry-2")) << user_.Screen();
  user_.Choose("Signature Data, Entry-2");
  user_.Choose("Delete Checked Signature Data");
  ASSERT_TRUE(user_.Sees("Press 'Y' to delete signature data.")) << user_.Screen();
  user_.Press("y");
  ASSERT_TRUE(user_.Sees("Signature List, Entry-2")) << user_.Screen();
  EXPECT_EQ(Stored(kDbxName, EFI_IMAGE_SECURITY_DATABASE_GUID), SignatureList(EFI_CERT_SHA256_GUID, {first}) + revoked);
}

// The dbx list that revokes the db certificate by the SHA-256 digest of its to-be-signed part.
Record RevokedDbDigest(const EFI_TIME& time) {
  std::array<uint8_t, crypto::kLargestDigestSize> digest{};
  EXPECT_OK(crypto::HashCertificateTbs(digest, 1, kDb));
  Record data(digest.begin(), digest.begin() + crypto::kSha256DigestSize);
  Add(data, BytesOf(time));
  return ListOf(EFI_CERT_X509_SHA256_GUID, kOwner, data);
}

TEST_F(KeyPages, ACertificateIsRevokedInDbxByTheDigestOfItsSignedPartAndTheTimeOnThePage) {
  OpenCustomOptions();
  ChooseFile("DBX Options", "Enroll Signature", "Enroll Signature Using File", "db.der");
  user_.Pick("Signature Format", "X509 CERT SHA256");
  user_.Choose("Always Revocation");
  ASSERT_TRUE(user_.Sees("Revocation Date")) << user_.Screen();
  Commit();

  // The page's time is the clock's when it was loaded, to the minute.
  const Record expected = RevokedDbDigest({.Year = 2024, .Month = 5, .Day = 6, .Hour = 7, .Minute = 8});
  EXPECT_EQ(Stored(kDbxName, EFI_IMAGE_SECURITY_DATABASE_GUID), expected);

  // The same certificate again is refused, whole or by digest.
  ChooseFile("DBX Options", "Enroll Signature", "Enroll Signature Using File", "db.der");
  user_.Choose("Commit Changes and Exit");
  EXPECT_TRUE(user_.Sees("Same certificate had already been in the dbx!")) << user_.Screen();
  user_.Press(kEnter);
  EXPECT_EQ(Stored(kDbxName, EFI_IMAGE_SECURITY_DATABASE_GUID), expected);
}

// Key files may carry bytes behind their certificate, which its digest leaves out.
TEST_F(KeyPages, AKeyFileWithBytesBehindItsCertificateIsRevokedByTheCertificatesDigest) {
  OpenCustomOptions();
  ChooseFile("DBX Options", "Enroll Signature", "Enroll Signature Using File", "db_tail.der");
  user_.Pick("Signature Format", "X509 CERT SHA256");
  Commit();
  EXPECT_EQ(Stored(kDbxName, EFI_IMAGE_SECURITY_DATABASE_GUID), RevokedDbDigest({}));
}

TEST_F(KeyPages, ACheckboxOfAnEntryThatNoPageShowsIsIgnored) {
  Open();
  EFI_HANDLE driver = Must(DriverOfPackageList([] {
    for (const EFI_HII_HANDLE handle : Must(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS))) {
      if (Must(RegisteredForms::Of(handle)).Find(SecureBootFormsGuid) != nullptr) return handle;
    }
    return EFI_HII_HANDLE{};
  }()));
  auto* access = Must(ProtocolOn<EFI_HII_CONFIG_ACCESS_PROTOCOL>(driver));
  EFI_IFR_TYPE_VALUE value{.b = 1};
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  for (const EFI_QUESTION_ID question : {0x6000, 0x6FFF}) {
    EXPECT_OK(access->Callback(access, EFI_BROWSER_ACTION_CHANGING, question, EFI_IFR_TYPE_BOOLEAN, &value, &request));
  }
}

TEST_F(KeyPages, AResetWithoutDefaultsDeletesEveryKeyAndLeavesCustomMode) {
  Preload(kDbName, EFI_IMAGE_SECURITY_DATABASE_GUID, ListOf(EFI_CERT_X509_GUID, kOwner, kDb));
  Preload(kKekName, EFI_GLOBAL_VARIABLE, ListOf(EFI_CERT_X509_GUID, kOwner, kKek));
  Preload(kPkName, EFI_GLOBAL_VARIABLE, ListOf(EFI_CERT_X509_GUID, EFI_GLOBAL_VARIABLE, kPk));
  ASSERT_EQ(Mode(kSetupModeName, EFI_GLOBAL_VARIABLE), kUserMode);
  Open();
  user_.Choose("Reset Secure Boot Keys");
  ASSERT_TRUE(user_.Sees("Are you sure?")) << user_.Screen();
  user_.Press(kEnter);
  for (const auto& [name, vendor] : {std::pair{kDbName, EFI_IMAGE_SECURITY_DATABASE_GUID},
                                     {kKekName, EFI_GLOBAL_VARIABLE},
                                     {kPkName, EFI_GLOBAL_VARIABLE}}) {
    EXPECT_FALSE(Stored(name, vendor)) << Utf8(name);
  }
  EXPECT_EQ(Mode(kSetupModeName, EFI_GLOBAL_VARIABLE), kSetupMode);
  EXPECT_EQ(Mode(kCustomModeName, CustomModeVendorGuid), kStandardSecureBootMode);
}

TEST_F(KeyPages, APowerCutOnThePkPageLeavesNoUnsignedKeyWriteOpen) {
  // The power goes at each flash operation of the enrolment in turn, until one enrols the PK whole.
  for (size_t cut = 1;; ++cut) {
    SCOPED_TRACE(cut);
    OpenCustomOptions();
    ChooseFile("PK Options", "Enroll PK", "Enroll PK Using File", "pk.cer", false);
    machine_.flash.power_cut_at = machine_.flash.operations + cut;
    user_.Choose("Commit Changes and Exit");
    const bool cut_off = machine_.flash.operations >= *machine_.flash.power_cut_at;
    machine_.flash.power_cut_at.reset();
    Restart();
    const auto pk = Stored(kPkName, EFI_GLOBAL_VARIABLE);
    EXPECT_EQ(Mode(kSetupModeName, EFI_GLOBAL_VARIABLE), pk ? kUserMode : kSetupMode);
    if (pk) EXPECT_EQ(*pk, ListOf(EFI_CERT_X509_GUID, EFI_GLOBAL_VARIABLE, kPk));
    EXPECT_EQ(ReadModeByte(kCustomModeName, CustomModeVendorGuid).value_or(0), kStandardSecureBootMode);
    if (!pk) continue;
    // With the PK there, no write goes unsigned.
    const Buffer unsigned_db = Must(BuildTimeBasedAuthHeader(ListOf(EFI_CERT_X509_GUID, kOwner, kDb), {.Year = 2027}));
    EXPECT_STATUS(WriteVariable(kDbName, EFI_IMAGE_SECURITY_DATABASE_GUID, kKeyAttributes, unsigned_db),
                  EFI_SECURITY_VIOLATION);
    if (!cut_off) break;
    ASSERT_OK(SetCustomMode(kCustomSecureBootMode));
    ASSERT_OK(DeleteAuthVariable(kPkName, EFI_GLOBAL_VARIABLE));
    ASSERT_OK(SetCustomMode(kStandardSecureBootMode));
    ASSERT_LT(cut, 40u);
  }
}

}  // namespace
}  // namespace lumvo::tests
