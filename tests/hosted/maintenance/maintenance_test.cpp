// The boot maintenance manager, used through its pages: what each kind of edit writes when it is committed, what a
// discard leaves, and damaged or plentiful variables.
#include "setup/pages/maintenance/maintenance.h"

#include "base/device_path/handles.h"
#include "base/hii/config_routing.h"
#include "base/hii/config_string.h"
#include "setup/bootlib/global_variables.h"
#include "setup/bootlib/option_store.h"
#include "setup/bootlib/paths.h"
#include "tests/support/check.h"
#include "tests/support/forms/form_user.h"

namespace lumvo::tests {
namespace {

using namespace keys;
using namespace setup::bootlib;
using namespace setup::pages::maintenance;

constexpr EFI_GUID kExplorerIdentity = "3B1E6C52-9A47-4F08-B2D3-5E7C1A9F0D64"_guid;

class Maintenance : public testing::Test {
 protected:
  void SetUp() override { ASSERT_OK(explorer_.RegisterExplorerForms(kExplorerIdentity)); }

  void Open() {
    ASSERT_OK(maintenance_.InstallBootMaintenance(explorer_));
    machine_.Launch([this] { Ignore(maintenance_.SendForm(BootMaintenanceFormsGuid)); });
  }

  static void AddOption(LoadOptionKind kind, uint16_t number, Text description,
                        uint32_t attributes = LOAD_OPTION_ACTIVE, Bytes data = {}) {
    const DevicePath path = Must(BuildPathToFile(nullptr, u"\\loader.efi"));
    ASSERT_OK(WriteLoadOptionVariable(Must(InitLoadOptionRecord(number, kind, attributes, description, path, data))));
  }

  // Boot0001 "First" to Boot0003 "Third", in that order. Opening the pages adds Boot0000 for the disk.
  static void AddThreeBootOptions() {
    AddOption(LoadOptionKind::kBoot, 1, u"First");
    AddOption(LoadOptionKind::kBoot, 2, u"Second");
    AddOption(LoadOptionKind::kBoot, 3, u"Third");
    SetOrder(LoadOptionKind::kBoot, {1, 2, 3});
  }

  static void SetOrder(LoadOptionKind kind, std::vector<uint16_t> order) { ASSERT_OK(WriteOptionOrder(kind, order)); }
  static std::vector<uint16_t> Order(LoadOptionKind kind) {
    const OptionOrder order = Must(ReadOptionOrder(kind));
    return {order.begin(), order.end()};
  }
  static bool Exists(LoadOptionKind kind, uint16_t number) {
    return ReadVariableToPool(NameOfLoadOption(kind, number), EFI_GLOBAL_VARIABLE).has_value();
  }
  static std::optional<uint16_t> Stored(TerminatedText name) {
    const auto value = ReadVariable<uint16_t>(name, EFI_GLOBAL_VARIABLE);
    return value ? std::optional(*value) : std::nullopt;
  }

  Machine machine_{{.volume = {"ConfigDatabaseService", "FormPresenter"},
                    .files = {{"EFI/BOOT/BOOTX64.EFI", "boot"}, {"tools/app.efi", "app"}}}};
  FormUser user_{machine_};
  setup::explorer::FileExplorer explorer_;
  BootMaintenanceManager maintenance_;
};

TEST_F(Maintenance, ReordersDeletesAndSetsTheNextBootOnCommit) {
  AddThreeBootOptions();
  Open();
  user_.Choose("Boot Options");
  user_.Choose("Change Boot Order");
  user_.Choose("Change the order");
  user_.Press(kDown + kDown + "++" + kEnter);
  user_.Choose("Commit Changes and Exit");
  EXPECT_EQ(Order(LoadOptionKind::kBoot), std::vector<uint16_t>({3, 1, 2, 0}));

  user_.Choose("Delete Boot Option");
  user_.Choose("First");
  user_.Choose("Commit Changes and Exit");
  EXPECT_EQ(Order(LoadOptionKind::kBoot), std::vector<uint16_t>({3, 2, 0}));
  EXPECT_FALSE(Exists(LoadOptionKind::kBoot, 1));
  EXPECT_TRUE(Exists(LoadOptionKind::kBoot, 2));

  // The boot-next list is that of the menu after the deletion: "Second" is now its second entry.
  user_.Choose("Go Back To Main Page");
  user_.Pick("Boot Next Value", "Second");
  user_.Save();
  EXPECT_EQ(Stored(kBootNextVariable), 2);
  user_.Pick("Boot Next Value", "NONE");
  user_.Save();
  EXPECT_EQ(Stored(kBootNextVariable), std::nullopt);
}

TEST_F(Maintenance, SavesTheTimeoutAndRefusesWhatIsOutOfRange) {
  AddThreeBootOptions();
  Open();
  user_.Enter("Auto Boot Time-out", "70000");
  EXPECT_EQ(user_.Highlighted(), "Auto Boot Time-out [7000]");
  user_.Save();
  EXPECT_EQ(Stored(kTimeoutVariable), 7000);
  EXPECT_EQ(Order(LoadOptionKind::kBoot), std::vector<uint16_t>({1, 2, 3, 0}));
}

TEST_F(Maintenance, DiscardingChangesNothing) {
  AddThreeBootOptions();
  Open();
  user_.Choose("Boot Options");
  user_.Choose("Delete Boot Option");
  user_.Choose("Second");
  user_.Choose("Discard Changes and Exit");
  user_.Choose("Change Boot Order");
  user_.Choose("Change the order");
  user_.Press(kDown + "+" + kEnter);
  user_.Choose("Discard Changes and Exit");
  EXPECT_EQ(Order(LoadOptionKind::kBoot), std::vector<uint16_t>({1, 2, 3, 0}));
  EXPECT_TRUE(Exists(LoadOptionKind::kBoot, 2));

  // A mark ticked and left without its page's commit is dropped by another page's.
  user_.Choose("Delete Boot Option");
  user_.Choose("Third");
  user_.Press(kEscape);
  user_.Choose("Change Boot Order");
  user_.Choose("Commit Changes and Exit");
  EXPECT_TRUE(Exists(LoadOptionKind::kBoot, 3));
  EXPECT_EQ(Order(LoadOptionKind::kBoot), std::vector<uint16_t>({1, 2, 3, 0}));
}

TEST_F(Maintenance, AddsABootOptionFromTheChosenFile) {
  AddThreeBootOptions();
  Open();
  user_.Choose("Boot Options");
  user_.Choose("Add Boot Option");
  user_.Choose("NO VOLUME LABEL");
  user_.Choose("<tools>");
  user_.Choose("app.efi");
  EXPECT_TRUE(user_.Sees("app.efi")) << user_.Screen();
  user_.Enter("Input the description", "My Loader");
  user_.Enter("Input Optional Data", "quiet splash");
  user_.Choose("Commit Changes and Exit");
  EXPECT_EQ(Order(LoadOptionKind::kBoot), std::vector<uint16_t>({1, 2, 3, 0, 4}));
  const LoadOptionRecord added = Must(ReadLoadOptionVariable(LoadOptionKind::kBoot, 4));
  EXPECT_EQ(Utf8(added.description), "My Loader");
  EXPECT_TRUE(Utf8(Must(DevicePathToTextString(added.file_path, false, false))).ends_with("\\tools\\app.efi"));
  const std::u16string data = u"quiet splash";
  EXPECT_EQ(ToVector(added.optional_data), ToVector(BytesAt(data.c_str(), (data.size() + 1) * sizeof(char16_t))));
  EXPECT_EQ(added.attributes, LOAD_OPTION_ACTIVE);

  // The next option's page starts empty; without a description it is named after its number.
  user_.Choose("Add Boot Option");
  user_.Choose("NO VOLUME LABEL");
  user_.Choose("<EFI>");
  user_.Choose("<BOOT>");
  user_.Choose("BOOTX64.EFI");
  EXPECT_FALSE(user_.Sees("My Loader")) << user_.Screen();
  user_.Enter("Input Optional Data", "x");
  user_.Choose("Commit Changes and Exit");
  EXPECT_EQ(Utf8(Must(ReadLoadOptionVariable(LoadOptionKind::kBoot, 5)).description), "Boot0005");
}

}  // namespace
}  // namespace lumvo::tests
