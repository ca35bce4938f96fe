// The page of the drivers' health: what it lists for each driver and controller, and what choosing a line does.
#include "base/hii/packages.h"
#include "base/hii/registered_forms.h"
#include "base/services/protocol.h"
#include "drivers/driver_health/health_menu.h"
#include "tests/images/test_health/test_health.h"
#include "tests/support/check.h"
#include "tests/support/forms/form_user.h"
#include "uefi/protocol/form_browser2.h"

namespace lumvo::tests {
namespace {

using namespace drivers::driver_health;
using namespace test_health;

constexpr EFI_FORM_ID kHealthForm = 0x1001;
constexpr EFI_GUID kAlphaPath = "11111111-2222-4333-8444-555555555555"_guid;
constexpr EFI_GUID kBetaPath = "66666666-7777-4888-9999-AAAAAAAAAAAA"_guid;
constexpr EFI_GUID kGammaPath = "BBBBBBBB-CCCC-4DDD-8EEE-FFFFFFFFFFFF"_guid;

// A line of the page, as the forms package has it.
struct Entry {
  uint8_t opcode;
  EFI_QUESTION_ID question;
  std::string prompt;
  std::string help;

  bool operator==(const Entry&) const = default;
  // Lets a failed comparison print the lines in readable form. The opcode is widened to int, since
  // a uint8_t would be printed as a character.
  friend std::ostream& operator<<(std::ostream& stream, const Entry& entry) {
    return stream << int{entry.opcode} << " " << entry.question << " [" << entry.prompt << "] [" << entry.help << "]";
  }
};

constexpr uint8_t kText = EFI_IFR_TEXT_OP, kAction = EFI_IFR_ACTION_OP, kReference = EFI_IFR_REF_OP;
// Starts with a line break of its own, so in the expected help a blank line separates it from the
// status line.
const std::string kMessage = "\r\nThe controller asked for attention.";

class DriverHealthPage : public testing::Test {
 protected:
  // The list is recognised by one form set, but it holds both, so the same handle serves either
  // page.
  EFI_HII_HANDLE List() const {
    for (const EFI_HII_HANDLE list : Must(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS))) {
      if (Must(RegisteredForms::Of(list)).Find(DriverHealthAltFormsGuid) != nullptr) return list;
    }
    ADD_FAILURE() << "the page is not registered";
    return nullptr;
  }

  // The form stays open after this returns, and the test then drives it through user_. The lambda
  // therefore holds its own copy of form_set instead of a reference.
  void Open(const EFI_GUID& form_set) {
    machine_.Launch([this, form_set] {
      const EFI_HII_HANDLE list = List();
      auto* browser = Must(LocateProtocol<EFI_FORM_BROWSER2_PROTOCOL>());
      EXPECT_OK(browser->SendForm(browser, &list, 1, &form_set, 0, nullptr, nullptr));
    });
  }

  // What stands between the labels, without the hidden question.
  std::vector<Entry> Entries(const EFI_GUID& form_set) const {
    const EFI_HII_HANDLE list = List();
    const auto forms = Must(RegisteredForms::Of(list));
    std::vector<Entry> entries;
    for (const Form& form : forms.Find(form_set)->forms) {
      EXPECT_EQ(form.id, kHealthForm);
      for (const Statement& statement : form.statements) {
        // The labels are GUID opcodes, and the hidden question is the statement that carries a
        // condition; skipping both leaves the lines that a user can see.
        if (statement.opcode.code() == EFI_IFR_GUID_OP || statement.condition) continue;
        const EFI_IFR_STATEMENT_HEADER header = statement.opcode.statement();
        // Text lines and plain references have question 0; only actions are expected to carry a
        // number.
        entries.push_back({statement.opcode.code(), statement.Question().QuestionId,
                           Utf8(Must(FetchHiiString(list, header.Prompt))),
                           Utf8(Must(FetchHiiString(list, header.Help)))});
      }
    }
    return entries;
  }

  std::vector<Blob> StringPackages() const {
    // The export is local to this call, so the packages are copied out of it. Comparing their
    // bytes shows whether strings were added or removed.
    const Buffer exported = Must(ExportPackageLists(List()));
    std::vector<Blob> packages;
    for (const Package package : Must(PackageList::First(exported))) {
      if (package.type() == EFI_HII_PACKAGE_STRINGS) packages.push_back(ToVector(package.bytes()));
    }
    return packages;
  }

  // Declared before the user, who is built on it and must be destroyed first.
  Machine machine_{{.volume = {"ConfigDatabaseService", "FormPresenter", "DriverHealthMenu"}}};
  FormUser user_{machine_};
};

TEST_F(DriverHealthPage, WithoutDriversBothListsAreEmpty) {
  Open(DriverHealthAltFormsGuid);
  EXPECT_TRUE(user_.Sees("Driver Health Manager")) << user_.Screen();
  EXPECT_EQ(Entries(DriverHealthAltFormsGuid), std::vector<Entry>());
  // The first form has to close before the other form set is opened.
  user_.Press(keys::kEscape);
  Open(DriverHealthFormsGuid);
  EXPECT_EQ(Entries(DriverHealthFormsGuid), std::vector<Entry>());
}

// Adds three drivers to the page: one with a controller for each status, and two that have no
// controllers and so get a single line each.
class WithDrivers : public DriverHealthPage {
 protected:
  void SetUp() override {
    ASSERT_OK(alpha_.Start(controllers_));
    ASSERT_OK(beta_.Start({}));
    ASSERT_OK(gamma_.Start({}));
  }

  TestController& Controller(size_t index) { return controllers_[index]; }

  // The names cover each fallback: "Disk One" wins over its older name, "Disk Two" has only an
  // older one, and the third controller has neither, so its device path is shown, ending in its
  // index 02.
  TestController controllers_[6] = {
      {.status = EfiDriverHealthStatusRepairRequired, .name = u"Disk One", .old_name = u"Old One"},
      {.status = EfiDriverHealthStatusConfigurationRequired, .old_name = u"Disk Two"},
      {.status = EfiDriverHealthStatusFailed},
      {.status = EfiDriverHealthStatusReconnectRequired, .name = u"Disk Four"},
      {.status = EfiDriverHealthStatusRebootRequired, .name = u"Disk Five"},
      {.status = EfiDriverHealthStatusHealthy, .name = u"Disk Six"},
  };
  // Only the first asks about its controllers; its name of version 2 wins over the older one.
  TestHealthDriver alpha_{kAlphaPath, {.name = u"Alpha", .old_name = u"Old Alpha"}};
  TestHealthDriver beta_{kBetaPath, {.old_name = u"Beta"}};
  // Without any name, this driver is listed by its device path.
  TestHealthDriver gamma_{kGammaPath};
};

constexpr EFI_DRIVER_HEALTH_PROTOCOL kBareHealth{
    .GetHealthStatus =
        [](EFI_DRIVER_HEALTH_PROTOCOL*, EFI_HANDLE controller, EFI_HANDLE, EFI_DRIVER_HEALTH_STATUS* status,
           EFI_DRIVER_HEALTH_HII_MESSAGE**, EFI_HII_HANDLE*) {
          *status = EfiDriverHealthStatusHealthy;
          // A null controller asks for the health of the driver as a whole; this driver answers
          // that and manages no controller.
          return controller == nullptr ? EFI_SUCCESS : EFI_UNSUPPORTED;
        },
};

TEST_F(WithDrivers, EachLineHasTheNamesAndTheStatusAndActsAsTheStatusAsks) {
  // Without names or a path, a driver is still listed, and so are the others.
  const InstalledProtocols bare = Must(InstalledProtocols::Install(nullptr, {&kBareHealth}));
  Open(DriverHealthAltFormsGuid);
  // The status decides the kind of line: repair, reconnect and reboot are actions, configuration
  // is a reference into another form set, and failed or healthy is plain text. An action's
  // question number is its position in the whole list plus 3, so positions 0, 3 and 4 give 3, 6
  // and 7. The last line belongs to the bare driver, whose prompt is empty.
  const std::vector<Entry> expected = {
      {kAction, 3, "Alpha    Disk One", "Repair Required.\r\n" + kMessage},
      {kReference, 0, "Alpha    Disk Two", "Configuration Required.\r\n" + kMessage},
      {kText, 0, "Alpha    VenHw(5E8F0A3C-2B71-4D96-8C4E-1F7A9B3D6E20,02)", "Failed.\r\n" + kMessage},
      {kAction, 6, "Alpha    Disk Four", "Reconnect Required.\r\n" + kMessage},
      {kAction, 7, "Alpha    Disk Five", "Reboot Required.\r\n" + kMessage},
      {kText, 0, "Alpha    Disk Six", "Healthy.\r\n"},
      {kText, 0, "Beta", "Healthy.\r\n"},
      {kText, 0, "VenHw(BBBBBBBB-CCCC-4DDD-8EEE-FFFFFFFFFFFF)", "Healthy.\r\n"},
      {kText, 0, "", "Healthy.\r\n"},
  };
  EXPECT_EQ(Entries(DriverHealthAltFormsGuid), expected);
  user_.MoveTo("Disk One");
  EXPECT_TRUE(user_.Sees("Repair Required.")) << user_.Screen();
  EXPECT_TRUE(user_.Sees("The controller asked")) << user_.Screen();

  // The page is built anew after the repair.
  user_.Choose("Disk One");
  EXPECT_EQ(Controller(0).repairs, 1U);
  // After the repair the line keeps its place but turns from an action into text, as there is
  // nothing left to do.
  EXPECT_EQ(Entries(DriverHealthAltFormsGuid)[0], (Entry{kText, 0, "Alpha    Disk One", "Healthy.\r\n"}));

  // A controller that can be stopped is started again.
  user_.Choose("Disk Four");
  EXPECT_EQ(Controller(3).stops, 1U);
  EXPECT_EQ(Entries(DriverHealthAltFormsGuid)[3], (Entry{kText, 0, "Alpha    Disk Four", "Healthy.\r\n"}));
  // Checked before the next choice, so that the reset found at the end can only come from "Disk
  // Five".
  EXPECT_FALSE(machine_.ResetRequest());

  user_.Choose("Disk Five");
  EXPECT_EQ(machine_.ResetRequest(), EfiResetWarm);
}

TEST_F(WithDrivers, AControllerThatCannotBeStoppedForAReconnectResetsTheMachine) {
  // The page itself still opens as usual; the refusal matters only when the line is chosen.
  Controller(3).refuses_to_stop = true;
  Open(DriverHealthAltFormsGuid);
  user_.Choose("Disk Four");
  // A refused stop is not counted. Since the controller cannot be reconnected, a warm reset is the
  // fallback.
  EXPECT_EQ(Controller(3).stops, 0U);
  EXPECT_EQ(machine_.ResetRequest(), EfiResetWarm);
}

TEST_F(WithDrivers, TheConfigurationListLeadsIntoTheDriversFormSetOfTheHealthClass) {
  Open(DriverHealthFormsGuid);
  // This form set lists only what needs configuration, one of the six controllers, while the other
  // form set shows them all.
  EXPECT_EQ(Entries(DriverHealthFormsGuid),
            std::vector<Entry>({{kReference, 0, "Alpha    Disk Two", "Configuration Required.\r\n" + kMessage}}));
  const auto forms = Must(RegisteredForms::Of(List()));
  // Statement 0 is the label in front of the lines, so the reference is statement 1.
  const Opcode reference = forms.Find(DriverHealthFormsGuid)->forms[0].statements[1].opcode;
  // The size is checked first, because only the REF4 form of a reference has the form set and
  // device path fields read below.
  ASSERT_EQ(reference.bytes().size(), sizeof(EFI_IFR_REF4));
  EXPECT_EQ(reference.As<EFI_IFR_REF4>().FormSetId, kConfigurationFormSetGuid);
  EXPECT_EQ(Utf8(Must(FetchHiiString(List(), reference.As<EFI_IFR_REF4>().DevicePath))),
            "VenHw(11111111-2222-4333-8444-555555555555)");

  user_.Choose("Disk Two");
  EXPECT_TRUE(user_.Sees("Nothing to set here yet.")) << user_.Screen();
}

TEST_F(WithDrivers, WhenTheFormClosesOnlyTheStringsOfTheStartRemain) {
  // Taken before the form opens, as the state to which closing it must return.
  const std::vector<Blob> registered = StringPackages();
  Open(DriverHealthAltFormsGuid);
  // The lines bring strings of their own while the form is open. If closing left them behind, each
  // opening would make the package list grow.
  EXPECT_NE(StringPackages(), registered);
  user_.Press(keys::kEscape);
  EXPECT_FALSE(machine_.IsRunning());
  EXPECT_EQ(StringPackages(), registered);

  // Opening again brings the lines back.
  Open(DriverHealthAltFormsGuid);
  // Six controllers of the first driver and one line each for the other two. The bare driver is
  // not installed in this test.
  EXPECT_EQ(Entries(DriverHealthAltFormsGuid).size(), 8U);
}

}  // namespace
}  // namespace lumvo::tests
