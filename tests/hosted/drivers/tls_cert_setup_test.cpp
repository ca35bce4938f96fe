// The "Tls Auth Configuration" page on a hosted machine: certificate files enrolled from a disk under a typed owner,
// the refusals, deletion of one entry at a time, and a variable whose lists do not hold together, as the host may
// hand one in.
#include "base/hii/registered_forms.h"
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "drivers/tls_cert_setup/tls_ca_forms.h"
#include "tests/hosted/firmware_core/security/records.h"
#include "tests/support/check.h"
#include "tests/support/forms/form_user.h"
#include "uefi/protocol/form_browser2.h"

namespace lumvo::tests {
namespace {

using namespace drivers::tls_cert_setup;

constexpr std::string_view kCertificate = "-----BEGIN CERTIFICATE-----\nnot decoded by the page\n";
// The space after the last escape ends it: a hex escape takes in each hex digit that follows, and
// the c of the next word is one.
constexpr std::string_view kDerBytes = "\x30\x82\x01\x0a certificate bytes";
constexpr EFI_GUID kOwner = "1234ABCD-1234-5678-9ABC-DEF012345678"_guid;
constexpr EFI_GUID kOtherOwner = "ABCDEF01-2222-3333-4444-555555555555"_guid;
// Each owner wraps beside its checkbox.
constexpr std::string_view kOwnerLine = "1234ABCD-1234-5678-9ABC-DE";
constexpr std::string_view kOtherLine = "ABCDEF01-2222-3333-4444-55";
// The owner shown for entries that SignatureList builds, which is given no owner in these tests.
constexpr std::string_view kTestOwnerLine = "11111111-2222-3333-4444-55";
constexpr std::string_view kZeroLine = "00000000-0000-0000-0000-00";

// A failed read gives nullopt, which never equals a record, so one comparison checks both that the
// variable exists and what it holds.
std::optional<Record> Stored(uint32_t* attributes = nullptr) {
  const auto value = ReadVariableToPool(EFI_TLS_CA_CERTIFICATE_VARIABLE, EFI_TLS_CA_CERTIFICATE_GUID, attributes);
  if (!value) return std::nullopt;
  return ToVector(*value);
}

// Stands in for an earlier enrolment, with the same attributes that a commit on the page is
// expected to give. A failed assertion here leaves only this helper, not the test that calls it.
void Preload(const Record& lists) {
  ASSERT_OK(WriteVariable(EFI_TLS_CA_CERTIFICATE_VARIABLE, EFI_TLS_CA_CERTIFICATE_GUID,
                          EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, lists));
}

// One list with one entry, from the driver's own builder. A comparison with it shows that the page
// stores what the builder makes; it is no independent check of the layout.
Record ListOf(const EFI_GUID& owner, std::string_view data) {
  return ToVector(Must(BuildTlsCaList(owner, BytesOf(data))));
}

// The entries of one signature list share a single size, so two certificates that are to stand in
// the same list need data of equal length.
Record Bytes16(uint8_t seed) { return Digest(seed, 16); }

// The tests drive the page as a user does: Open leads to the server CA page, ChooseFile goes from
// there to a chosen file, and Commit stores it and returns there. Each helper relies on the page
// where the one before it stopped.
class TlsAuthPage : public testing::Test {
 protected:
  TlsAuthPage() {
    // upper.PEM has the same bytes as ca.pem, so a different outcome for the two can only come
    // from the name.
    machine_.AddDiskWith({{"ca.der", std::string(kDerBytes)},
                          {"ca.pem", std::string(kCertificate)},
                          {"upper.PEM", std::string(kCertificate)},
                          {"ca.txt", "text"}});
  }

  // SendForm does not return until the user leaves the form, so it runs inside Launch while the
  // test goes on to read the screen and press keys.
  void Open() {
    machine_.Launch([] {
      EFI_HII_HANDLE list = nullptr;
      for (const EFI_HII_HANDLE handle : Must(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS))) {
        // The package list is recognised by the form set's GUID, as other drivers may have
        // registered forms too.
        if (Must(RegisteredForms::Of(handle)).Find(TlsCaFormsGuid) != nullptr) list = handle;
      }
      auto* browser = Must(LocateProtocol<EFI_FORM_BROWSER2_PROTOCOL>());
      EXPECT_OK(browser->SendForm(browser, &list, 1, &TlsCaFormsGuid, 0, nullptr, nullptr));
    });
    ASSERT_TRUE(user_.Sees("Server CA Configuration")) << user_.Screen();
    user_.Choose("Server CA Configuration");
    ASSERT_TRUE(user_.Sees("Enroll Cert")) << user_.Screen();
  }

  // From the server CA page to a chosen file, with the owner typed first when one is given.
  void ChooseFile(std::string_view file, std::string_view owner) {
    user_.Choose("Enroll Cert");
    // With an empty owner the field is left untouched, which is how a test enrols without an
    // owner.
    if (!owner.empty()) user_.Enter("Cert GUID", owner);
    user_.Choose("Enroll Cert Using File");
    user_.ChooseFile(file);
    ASSERT_TRUE(user_.Sees("Commit Changes and Exit")) << user_.Screen();
    ASSERT_TRUE(user_.Sees(file)) << user_.Screen();
  }

  // Back on the first form, and again on the server CA page.
  void Commit() {
    // A commit ends on the first form whether it succeeds or is refused, so the server CA page has
    // to be entered again before the next step.
    user_.Choose("Commit Changes and Exit");
    ASSERT_TRUE(user_.Sees("Client Cert Configuration")) << user_.Screen();
    user_.Choose("Server CA Configuration");
    ASSERT_TRUE(user_.Sees("Delete Cert")) << user_.Screen();
  }

  // Declared before user_, which keeps hold of it and so must be built after it and destroyed
  // before it.
  Machine machine_{{.volume = {"FormPresenter", "TlsCertSetup"}}};
  FormUser user_{machine_};
};

TEST_F(TlsAuthPage, ASecondCopyOfTheDriverDoesNotStart) {
  // The machine's volume has already started one copy, so this launch is the second.
  machine_.Launch("TlsCertSetup");
  EXPECT_EQ(machine_.Finish(), EFI_ALREADY_STARTED);
}

TEST_F(TlsAuthPage, UnloadingTakesThePageAwaySoThatTheDriverCanStartAgain) {
  const auto page_lists = [] {
    size_t found = 0;
    for (const EFI_HII_HANDLE handle : Must(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS))) {
      if (Must(RegisteredForms::Of(handle)).Find(TlsCaFormsGuid) != nullptr) ++found;
    }
    return found;
  };
  machine_.Launch([&] {
    // The driver marks its own image handle with this GUID, which is why the handle found here can
    // be passed to UnloadImage.
    const Vector<EFI_HANDLE> images = Must(HandlesWith(TlsCaInstanceGuid));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(page_lists(), 1u);
    ASSERT_OK(BootServices().UnloadImage(images[0]));
    EXPECT_EQ(page_lists(), 0u);
    EXPECT_TRUE(Must(HandlesWith(TlsCaInstanceGuid)).empty());
  });
  // While the first copy is loaded this launch ends with EFI_ALREADY_STARTED, as the test above
  // shows; success here means that the unload took the marker away.
  machine_.Launch("TlsCertSetup");
  EXPECT_EQ(machine_.Finish(), EFI_SUCCESS);
}

TEST_F(TlsAuthPage, CertificateFilesAreStoredAsTheyAreAndLaterOnesAppended) {
  Open();
  ChooseFile("ca.der", "1234ABCD-1234-5678-9abc-DEF012345678");
  Commit();
  uint32_t attributes = 0;
  EXPECT_EQ(Stored(&attributes), ListOf(kOwner, kDerBytes));
  EXPECT_EQ(attributes, EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS);

  // A PEM file goes in unparsed; without a typed owner the entry's owner is the zero GUID.
  ChooseFile("ca.pem", "");
  Commit();
  // The new list follows the old one byte for byte; the two are not merged, and the first is not
  // rebuilt.
  EXPECT_EQ(Stored(), ListOf(kOwner, kDerBytes) + ListOf(EFI_GUID{}, kCertificate));

  user_.Choose("Delete Cert");
  EXPECT_TRUE(user_.Sees(kOwnerLine)) << user_.Screen();
  EXPECT_TRUE(user_.Sees(kZeroLine)) << user_.Screen();
}

TEST_F(TlsAuthPage, AMalformedOwnerIsIgnoredAndTheGuidTypedBeforeItStays) {
  Open();
  user_.Choose("Enroll Cert");
  user_.Enter("Cert GUID", "1234abcd-1234-5678-9abc-def012345678");
  // A 0 replaces the last hyphen. The text keeps its 36 characters and has only hex digits
  // otherwise, so a check of the length or of the digits alone would let it through.
  user_.Enter("Cert GUID", "1234abcd-1234-5678-9abc0def012345678");
  user_.Choose("Enroll Cert Using File");
  user_.ChooseFile("ca.der");
  Commit();
  EXPECT_EQ(Stored(), ListOf(kOwner, kDerBytes));
}

TEST_F(TlsAuthPage, FilesOfOtherExtensionsAreRefusedWithThePopupAndNothingIsWritten) {
  Open();
  for (const std::string_view file : {"upper.PEM", "ca.txt"}) {
    ChooseFile(file, "1234abcd-1234-5678-9abc-def012345678");
    user_.Choose("Commit Changes and Exit");
    ASSERT_TRUE(user_.Sees("Enroll Cert Failure!")) << file << user_.Screen();
    // The popup waits for a key, and the first form comes back only after it.
    user_.Press(keys::kEnter);
    ASSERT_TRUE(user_.Sees("Client Cert Configuration")) << user_.Screen();
    user_.Choose("Server CA Configuration");
    EXPECT_FALSE(Stored()) << file;
  }
  // The file chosen and refused is not kept for the next commit.
  user_.Choose("Enroll Cert");
  user_.Choose("Commit Changes and Exit");
  EXPECT_TRUE(user_.Sees("Enroll Cert Failure!")) << user_.Screen();
}

TEST_F(TlsAuthPage, EachCertificateHasACheckboxThatDeletesItAndOtherTypesStay) {
  // Two certificates in one list. With the lists below, the checkboxes stand for entry 1, entry 2,
  // the one of kOwner and the one of kOtherOwner, so the page's count must step over the hashes to
  // delete the right one.
  const Record first = SignatureList(EFI_CERT_X509_GUID, {Bytes(Bytes16(1)), Bytes(Bytes16(2))});
  const Record hashes = SignatureList(EFI_CERT_SHA256_GUID, {Bytes(Digest(3))});
  const Record last = ListOf(kOtherOwner, kDerBytes);
  Preload(first + hashes + ListOf(kOwner, kCertificate) + last);
  Open();
  user_.Choose("Delete Cert");
  // Four certificates, the hashes not among them: the third is the one of kOwner.
  ASSERT_TRUE(user_.Sees(kOwnerLine)) << user_.Screen();
  user_.Choose(kOwnerLine);
  // The list of kOwner had a single entry, so it goes whole, header included.
  EXPECT_EQ(Stored(), first + hashes + last);
  // The first of a list of two leaves the second in it.
  user_.Choose(kTestOwnerLine);
  // The list must shrink with its entry: a 28-byte header and two entries of 16 owner and 16 data
  // bytes make 92 bytes, and 60 remain.
  EXPECT_EQ(Stored(), SignatureList(EFI_CERT_X509_GUID, {Bytes(Bytes16(2))}) + hashes + last);
}

TEST_F(TlsAuthPage, DeletingTheLastCertificateDeletesTheVariable) {
  Preload(ListOf(kOwner, kDerBytes));
  Open();
  user_.Choose("Delete Cert");
  user_.Choose(kOwnerLine);
  // A variable without data does not exist in UEFI, so the last deletion leaves nothing to read,
  // not an empty record.
  EXPECT_FALSE(Stored());
}

TEST_F(TlsAuthPage, ListsThatDoNotHoldTogetherAreShownUpToTheBadOneAndNeverRewritten) {
  // The second list claims more entry bytes than its size leaves.
  const Record lying = SignatureList(EFI_CERT_X509_GUID, {Bytes(Bytes16(7))}, {.entry_size = 0x1000});
  // The bad list stands between two good ones. Its entry size of 4096 cannot fit in a list of 60
  // bytes, and the walk must stop there without reaching the good list after it.
  const Record stored = ListOf(kOwner, kDerBytes) + lying + ListOf(kOtherOwner, kDerBytes);
  Preload(stored);
  Open();
  user_.Choose("Delete Cert");
  ASSERT_TRUE(user_.Sees(kOwnerLine)) << user_.Screen();
  EXPECT_FALSE(user_.Sees(kOtherLine)) << user_.Screen();
  // Ticking the box of a good entry must change nothing either, since a rewrite could lose the
  // bytes from the bad list on.
  user_.Choose(kOwnerLine);
  EXPECT_EQ(Stored(), stored);
}

TEST(TlsCaText, OwnerTextsAndFileNames) {
  const auto text = [](std::u16string_view typed) {
    // The field starts as zeros, so a shorter text is terminated by what the copy leaves.
    std::array<CHAR16, kOwnerTextLength + 1> field{};
    std::ranges::copy(typed.substr(0, field.size()), field.begin());
    return ParseCertGuidText(field);
  };
  EXPECT_EQ(Must(text(u"1234abcd-1234-5678-9ABC-def012345678")), kOwner);
  // One fault each: a digit in place of a hyphen, one digit too few, a last character that is not
  // a hex digit, and no text.
  for (const std::u16string_view bad : {u"1234abcd-1234-5678-9abc0def012345678", u"1234abcd-1234-5678-9abc-def01234567",
                                        u"1234abcd-1234-5678-9abc-def01234567g", u""}) {
    EXPECT_FALSE(text(bad));
  }

  // Extensions are compared with their case, so .PEM is unsupported, while a name that is nothing
  // but an extension is an invalid parameter.
  const struct {
    Text name;
    EFI_STATUS status;
  } names[] = {{u"a.cer", EFI_SUCCESS},    {u"a.der", EFI_SUCCESS},          {u"a.crt", EFI_SUCCESS},
               {u"a.pem", EFI_SUCCESS},    {u".pem", EFI_INVALID_PARAMETER}, {u"a.PEM", EFI_UNSUPPORTED},
               {u"a.p12", EFI_UNSUPPORTED}};
  for (const auto& [name, status] : names) EXPECT_EQ(CheckCertificateFileName(name).Status(), status);
}

}  // namespace
}  // namespace lumvo::tests
