// The boot maintenance manager, used through its pages: what each kind of edit writes when it is committed, what a
// discard leaves, and damaged or plentiful variables.
#include "setup/pages/maintenance/maintenance.h"

#include "base/device_path/handles.h"
#include "base/hii/config_routing.h"
#include "base/hii/config_string.h"
#include "boot/global_variables.h"
#include "boot/option_store.h"
#include "boot/paths.h"
#include "tests/support/check.h"
#include "tests/support/forms/form_user.h"
#include "uefi/protocol/serial_io.h"

namespace lumvo::tests {
namespace {

using namespace keys;
using namespace boot;
using namespace setup::pages::maintenance;

constexpr EFI_GUID kExplorerIdentity = "3B1E6C52-9A47-4F08-B2D3-5E7C1A9F0D64"_guid;

class Maintenance : public testing::Test {
 protected:
  void SetUp() override { ASSERT_OK(explorer_.Register()); }

  void Open() {
    ASSERT_OK(maintenance_.Register());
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

  // The serial port's path, and as a terminal of a type, with a baud rate of its own.
  static DevicePath SerialPath() {
    const EFI_HANDLE port = Must(HandlesWith(EFI_SERIAL_IO_PROTOCOL::kGuid)).front();
    return Must(CloneDevicePath(Must(DevicePathOfHandle(port))));
  }
  static DevicePath TerminalPath(uint64_t baud_rate, std::optional<uint32_t> uid = std::nullopt) {
    const DevicePath serial = SerialPath();
    DevicePathBuilder builder;
    for (const DevicePathNode node : serial.View()) {
      if (const auto* acpi = node.As<ACPI_HID_DEVICE_PATH>(); acpi != nullptr && uid) {
        builder.AppendNode(ACPI_HID_DEVICE_PATH{.HID = acpi->HID, .UID = *uid});
      } else if (const auto* uart = node.As<UART_DEVICE_PATH>()) {
        UART_DEVICE_PATH changed = *uart;
        changed.BaudRate = baud_rate;
        builder.AppendNode(changed);
      } else {
        builder.Append(node);
      }
    }
    return Must(builder.AppendNode(MESSAGING_VENDOR_DEVICE_PATH{.Guid = EFI_VT_UTF8_GUID}).Finish());
  }
  template <class... Paths>
  static void SetConsole(TerminatedText name, Paths... paths) {
    std::vector<DevicePath> instances;
    (instances.push_back(std::move(paths)), ...);
    ASSERT_OK(WritePathInstances(name, EFI_GLOBAL_VARIABLE, kPersistentVariable, instances));
  }
  // The baud rate of each instance's UART node, 0 for an instance without one.
  static std::vector<uint64_t> BaudRates(TerminatedText name) {
    std::vector<uint64_t> rates;
    for (const DevicePath& instance : Must(ReadPathInstances(name, EFI_GLOBAL_VARIABLE))) {
      const auto uart = instance.View().Find<UART_DEVICE_PATH>();
      rates.push_back(uart ? uart->As<UART_DEVICE_PATH>()->BaudRate : 0);
    }
    return rates;
  }

  // Elements for the store, routed as the browser routes them.
  EFI_STATUS Route(std::u16string_view elements) {
    const String header =
        Must(BuildConfigHeader(BootMaintenanceFormsGuid, kBmmDataName, ConfigPathOf(maintenance_.driver_handle())));
    const std::u16string configuration = std::u16string(header.View()) + std::u16string(elements);
    return RouteConfiguration(TerminatedText(configuration.c_str())).Status();
  }

  Machine machine_{{.volume = {"ConfigDatabaseService", "FormPresenter"},
                    .files = {{"EFI/BOOT/BOOTX64.EFI", "boot"}, {"tools/app.efi", "app"}}}};
  FormUser user_{machine_};
  setup::explorer::FileExplorer explorer_{kExplorerIdentity};
  BootMaintenanceManager maintenance_{explorer_};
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
  // An order changed after a deletion is committed too.
  user_.Choose("Boot Options");
  user_.Choose("Change Boot Order");
  user_.Choose("Change the order");
  user_.Press(kDown + "+" + kEnter);
  user_.Choose("Commit Changes and Exit");
  EXPECT_EQ(Order(LoadOptionKind::kBoot), std::vector<uint16_t>({2, 3, 0}));
  user_.Choose("Go Back To Main Page");
  // Later saves keep the order that was committed.
  user_.Enter("Auto Boot Time-out", "7");
  user_.Save();
  EXPECT_EQ(Order(LoadOptionKind::kBoot), std::vector<uint16_t>({2, 3, 0}));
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

  // Boot Next offers the new option, in the order of the menu as it is now.
  user_.Choose("Go Back To Main Page");
  user_.Pick("Boot Next Value", "My Loader");
  user_.Save();
  EXPECT_EQ(Stored(kBootNextVariable), 4);
  user_.Choose("Boot Options");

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

TEST_F(Maintenance, ChangesTheComRateInEveryConsoleVariable) {
  // A terminal that no port has is passed over, and the port's own takes the rate that the variable gives.
  SetConsole(u"ConOut", TerminalPath(57600, 7), TerminalPath(57600));
  SetConsole(u"ConIn", TerminalPath(57600));
  Open();
  user_.Choose("Console Options");
  user_.Choose("COM Attribute Setup Page");
  user_.Choose("Serial(0x0)");
  EXPECT_EQ(user_.Highlighted(), "Baud Rate <57600>");
  user_.Pick("Baud Rate", "9600");
  user_.Choose("Commit Changes and Exit");
  EXPECT_EQ(BaudRates(u"ConOut"), std::vector<uint64_t>({9600}));
  EXPECT_EQ(BaudRates(u"ConIn"), std::vector<uint64_t>({9600}));
  EXPECT_FALSE(ReadVariableToPool(u"ErrOut", EFI_GLOBAL_VARIABLE).has_value());
}

TEST_F(Maintenance, ConsoleMarksTakeEffectOnlyWhenCommitted) {
  const DevicePath screen =
      Must(DevicePathBuilder().AppendNode(VENDOR_DEVICE_PATH{.Guid = kExplorerIdentity}).Finish());
  SetConsole(u"ConOutDev", Must(CloneDevicePath(screen)), TerminalPath(115200));
  SetConsole(u"ConOut", TerminalPath(115200));
  Open();
  user_.Choose("Console Options");
  user_.Choose("Console Output Device Select");
  user_.Choose("VenHw(");
  user_.Choose("Discard Changes and Exit");
  // A discarded mark is not written along with the serial settings.
  user_.Choose("COM Attribute Setup Page");
  user_.Choose("Serial(0x0)");
  user_.Pick("Baud Rate", "38400");
  user_.Choose("Commit Changes and Exit");
  EXPECT_EQ(BaudRates(u"ConOut"), std::vector<uint64_t>({38400}));

  user_.Press(kEscape);
  user_.Choose("Console Output Device Select");
  user_.Choose("VenHw(");
  user_.Choose("Commit Changes and Exit");
  EXPECT_EQ(BaudRates(u"ConOut"), std::vector<uint64_t>({0, 38400}));
}

TEST_F(Maintenance, PassesOverMalformedAndHiddenOptionsAndDeletesOnlyTheChosenOne) {
  AddThreeBootOptions();
  AddOption(LoadOptionKind::kBoot, 2, u"Second", LOAD_OPTION_ACTIVE | LOAD_OPTION_HIDDEN);
  AddOption(LoadOptionKind::kDriver, 1, u"Disk Driver");
  AddOption(LoadOptionKind::kDriver, 3, u"Net Driver");
  const uint8_t garbage[] = {1, 0, 0, 0, 0xFF, 0xFF, 'x'};
  ASSERT_OK(WriteVariable(u"Driver0002", EFI_GLOBAL_VARIABLE, kPersistentVariable, garbage));
  SetOrder(LoadOptionKind::kDriver, {1, 2, 9, 3});
  Open();
  user_.Choose("Boot Options");
  user_.Choose("Delete Boot Option");
  EXPECT_FALSE(user_.Sees("Second")) << user_.Screen();
  user_.Choose("Third");
  user_.Choose("Commit Changes and Exit");
  EXPECT_EQ(Order(LoadOptionKind::kBoot), std::vector<uint16_t>({1, 2, 0}));
  EXPECT_TRUE(Exists(LoadOptionKind::kBoot, 2));
  EXPECT_FALSE(Exists(LoadOptionKind::kBoot, 3));

  user_.Press(kEscape);
  user_.Choose("Driver Options");
  user_.Choose("Delete Driver Option");
  user_.Choose("Net Driver");
  user_.Choose("Commit Changes and Exit");
  EXPECT_EQ(Order(LoadOptionKind::kDriver), std::vector<uint16_t>({1, 2, 9}));
  EXPECT_TRUE(Exists(LoadOptionKind::kDriver, 2));
  EXPECT_FALSE(Exists(LoadOptionKind::kDriver, 3));
}

TEST_F(Maintenance, ClipsThePagesOfTwoHundredOptions) {
  std::vector<uint16_t> order;
  for (uint16_t number = 1; number <= 200; ++number) {
    const std::string digits = std::to_string(number);
    const std::u16string name = u"Option " + std::u16string(digits.begin(), digits.end());
    AddOption(LoadOptionKind::kBoot, number, Text(name));
    order.push_back(number);
  }
  SetOrder(LoadOptionKind::kBoot, order);
  Open();
  user_.Choose("Boot Options");
  user_.Choose("Change Boot Order");
  user_.Choose("Change the order");
  user_.Press("-" + kEnter);
  user_.Choose("Commit Changes and Exit");
  std::vector<uint16_t> expected = order;
  std::swap(expected[0], expected[1]);
  expected.push_back(0);
  EXPECT_EQ(Order(LoadOptionKind::kBoot), expected);

  user_.Choose("Delete Boot Option");
  user_.Press(kUp);
  user_.Press(kUp + kUp);
  user_.Press(kEnter);  // The last checkbox: the hundredth option.
  user_.Press(kDown + kEnter);
  expected.erase(expected.begin() + 99);
  EXPECT_EQ(Order(LoadOptionKind::kBoot), expected);
}

TEST_F(Maintenance, KeepsDriverOptionsThatTheMenuLacksBehindTheOrderedOnes) {
  AddOption(LoadOptionKind::kDriver, 1, u"Disk Driver");
  AddOption(LoadOptionKind::kDriver, 2, u"Net Driver");
  SetOrder(LoadOptionKind::kDriver, {1, 9, 2});
  Open();
  user_.Choose("Driver Options");
  user_.Choose("Change Driver Order");
  user_.Choose("Change the order");
  user_.Press("-" + kEnter);
  user_.Choose("Commit Changes and Exit");
  EXPECT_EQ(Order(LoadOptionKind::kDriver), std::vector<uint16_t>({2, 1, 9}));
}

TEST_F(Maintenance, RefusesABootNextBeyondTheMenuAndBoundsSubmittedTexts) {
  AddThreeBootOptions();
  Open();
  EXPECT_EQ(Route(u"&OFFSET=0004&WIDTH=0004&VALUE=00000009"), EFI_NOT_FOUND);
  EXPECT_EQ(Stored(kBootNextVariable), std::nullopt);
  EXPECT_EQ(Route(u"&OFFSET=0004&WIDTH=0004&VALUE=00000002"), EFI_SUCCESS);
  EXPECT_EQ(Stored(kBootNextVariable), 3);

  // A description that fills its field without a terminator.
  user_.Choose("Boot Options");
  user_.Choose("Add Boot Option");
  user_.Choose("NO VOLUME LABEL");
  user_.Choose("<tools>");
  user_.Choose("app.efi");
  std::u16string value;
  for (int character = 0; character < 100; ++character) value += u"0041";
  EXPECT_EQ(Route(u"&OFFSET=0a66&WIDTH=00c8&VALUE=" + value), EFI_SUCCESS);
  EXPECT_EQ(Utf8(Must(ReadLoadOptionVariable(LoadOptionKind::kBoot, 4)).description), std::string(100, 'A'));
}

}  // namespace
}  // namespace lumvo::tests
