// The setup application as a user meets it: the front page, the boot manager and the device manager.
#include "base/device_path/handles.h"
#include "base/services/protocol.h"
#include "boot/global_variables.h"
#include "boot/option_store.h"
#include "firmware_core/tables/smbios/record_set.h"
#include "setup/app/banner.h"
#include "setup/pages/boot_manager/boot_manager.h"
#include "tests/images/test_form/test_form.h"
#include "tests/support/check.h"
#include "tests/support/forms/form_user.h"
#include "uefi/protocol/hii_config_access.h"
#include "uefi/protocol/smbios.h"

namespace lumvo::tests {
namespace {

using namespace std::string_view_literals;
using namespace boot;
using firmware_core::tables::smbios::RecordSet;

#define EXPECT_SEES(text) EXPECT_TRUE(user_.Sees(text)) << user_.Screen()

// The records that the host would give, behind the protocol that the firmware core offers.
class FakeSmbios {
 public:
  explicit FakeSmbios(std::initializer_list<std::string> records) {
    for (const std::string& record : records) Must(set_.Add(BytesOf(std::string_view(record)), 0xFFFE, nullptr));
    current = this;
    Must(InstallForGood(nullptr, {&protocol_}));
  }

 private:
  static EFI_STATUS GetNext(EFI_SMBIOS_PROTOCOL*, EFI_SMBIOS_HANDLE* handle, const EFI_SMBIOS_TYPE* type,
                            EFI_SMBIOS_TABLE_HEADER** header, EFI_HANDLE*) {
    auto* record = current->set_.Next(std::exchange(*handle, SMBIOS_HANDLE_PI_RESERVED), type);
    if (record == nullptr) return EFI_NOT_FOUND;
    *header = reinterpret_cast<EFI_SMBIOS_TABLE_HEADER*>(record->bytes.data());
    *handle = (*header)->Handle;
    return EFI_SUCCESS;
  }

  static inline FakeSmbios* current = nullptr;
  RecordSet set_{{3, 0}};
  EFI_SMBIOS_PROTOCOL protocol_{.GetNext = GetNext, .MajorVersion = 3};
};

template <class Record>
std::string RecordWith(Record record, std::string_view strings) {
  record.Hdr.Length = sizeof(Record);
  return std::string(AsAscii(BytesOf(record))) + std::string(strings) + std::string(2, '\0');
}

std::string Processor(uint8_t status, uint16_t megahertz, std::string_view version) {
  return RecordWith(SMBIOS_TABLE_TYPE4{.Hdr = {.Type = SMBIOS_TYPE_PROCESSOR_INFORMATION},
                                       .ProcessorVersion = 1,
                                       .CurrentSpeed = megahertz,
                                       .Status = status},
                    version);
}

std::string MappedRange(SMBIOS_TABLE_TYPE19 range) {
  range.Hdr.Type = SMBIOS_TYPE_MEMORY_ARRAY_MAPPED_ADDRESS;
  return RecordWith(range, "");
}

class SetupApp : public testing::Test {
 protected:
  void Start(std::string_view platform_language = "en-US") {
    Must(WriteGlobalVariable(kPlatformLanguageVariable, BytesOf(std::string(platform_language) + '\0')));
    machine_.Launch("BootSetupApp");
  }

  // The boot option of a file on the disk.
  void AddOption(const char16_t* description, const char16_t* file) {
    const DevicePath path = Must(BuildPathToFile(machine_.Disk().handle, file));
    auto option = Must(InitLoadOptionRecord(kLoadOptionNumberUnassigned, LoadOptionKind::kBoot, LOAD_OPTION_ACTIVE,
                                            description, path));
    Must(AppendLoadOption(option));
  }

  EFI_HII_CONFIG_ACCESS_PROTOCOL& BootManagerAccess() {
    const DevicePath path =
        Must(DevicePathBuilder()
                 .AppendNode(VENDOR_DEVICE_PATH{.Guid = "1DDDBE15-481D-4D2B-8277-B191EAF66525"_guid})
                 .Finish());
    const PathMatch match = Must(LocateDevicePath(EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid, path));
    return *Must(ProtocolOn<EFI_HII_CONFIG_ACCESS_PROTOCOL>(match.handle));
  }

  static inline int boots = 0;

  Machine machine_{{.volume = {"FormPresenter", "BootSetupApp"},
                    .files = {{"one.efi", ImageOf([](EFI_HANDLE, EFI_SYSTEM_TABLE*) {
                                 ++boots;
                                 return EFI_SUCCESS;
                               })},
                              {"adds.efi", ImageOf([](EFI_HANDLE, EFI_SYSTEM_TABLE*) {
                                 // A loader that adds an option of its own, as an installer would.
                                 ++boots;
                                 auto option = Must(InitLoadOptionRecord(
                                     kLoadOptionNumberUnassigned, LoadOptionKind::kBoot, LOAD_OPTION_ACTIVE,
                                     u"Installed system", Must(BuildPathToFile(nullptr, u"\\os.efi"))));
                                 Must(AppendLoadOption(option));
                                 return EFI_SUCCESS;
                               })}}}};
  FormUser user_{machine_};
};

TEST_F(SetupApp, FrontPageShowsTheMachineFromItsSmbiosRecords) {
  SMBIOS_TABLE_TYPE19 low{.StartingAddress = 0, .EndingAddress = 2048 * 1024 - 1};
  SMBIOS_TABLE_TYPE19 high{.StartingAddress = SMBIOS_TABLE_TYPE19::kUseExtendedAddresses,
                           .ExtendedStartingAddress = 4 * kGiB,
                           .ExtendedEndingAddress = 6 * kGiB - 1};
  const FakeSmbios smbios({
      RecordWith(
          SMBIOS_TABLE_TYPE1{.Hdr = {.Type = SMBIOS_TYPE_SYSTEM_INFORMATION}, .Manufacturer = 1, .ProductName = 2},
          "Maker\0Test Machine\0"sv),
      Processor(0, 1000, "Empty socket\0"sv),
      Processor(SMBIOS_TABLE_TYPE4::kSocketPopulated, 2400, "Test CPU\0"sv),
      MappedRange(low),
      MappedRange(high),
  });
  Start();
  EXPECT_SEES("Test Machine");
  EXPECT_SEES("Test CPU");
  EXPECT_SEES("2.40 GHz");
  EXPECT_SEES("4096 MB RAM");
  EXPECT_FALSE(user_.Sees("Empty socket")) << user_.Screen();
  EXPECT_SEES("Continue");
}

TEST(Banner, SpeedsAndMissingStrings) {
  for (const auto& [megahertz, gigahertz, hundredths] : {std::tuple(2400, 2u, 40u), {3005, 3u, 0u}, {999, 0u, 99u}}) {
    const auto speed = setup::app::SplitSpeed(static_cast<uint16_t>(megahertz));
    EXPECT_EQ(speed.gigahertz, gigahertz);
    EXPECT_EQ(speed.hundredths, hundredths);
  }
  const std::string bytes(std::string_view("\1\5\1\0\1one\0\0"sv));
  const auto record = Must(setup::app::SmbiosRecord::At(reinterpret_cast<const SMBIOS_STRUCTURE*>(bytes.data())));
  EXPECT_EQ(record.String(0), ""sv);
  EXPECT_EQ(record.String(1), "one"sv);
  EXPECT_EQ(record.String(2), std::nullopt);
}

TEST_F(SetupApp, FrenchIsStoredAndShownAtOnce) {
  Start();
  user_.Pick("Select Language", "Français");
  EXPECT_EQ(AsAscii(Must(ReadGlobalVariableToPool(kPlatformLanguageVariable))), "fr-FR\0"sv);
  EXPECT_SEES("Choisir la langue");
  EXPECT_SEES("Continuer");
  EXPECT_SEES("Gestionnaire d'amorçage");
}

TEST_F(SetupApp, BootManagerBootsTheChosenOptionAndFollowsItsChanges) {
  AddOption(u"First loader", u"\\one.efi");
  AddOption(u"Installer", u"\\adds.efi");
  boots = 0;
  Start();
  user_.Choose("Boot Manager");
  user_.Choose("First loader");
  EXPECT_EQ(boots, 1);
  EXPECT_SEES("Boot Manager Menu");
  user_.Choose("Installer");
  EXPECT_EQ(boots, 2);
  EXPECT_SEES("Installed system");
}

TEST_F(SetupApp, BootManagerRefusesAQuestionThatIsNoOption) {
  AddOption(u"First loader", u"\\one.efi");
  boots = 0;
  Start();
  user_.Choose("Boot Manager");
  EFI_HII_CONFIG_ACCESS_PROTOCOL& access = BootManagerAccess();
  EFI_IFR_TYPE_VALUE value{};
  EFI_BROWSER_ACTION_REQUEST request = EFI_BROWSER_ACTION_REQUEST_NONE;
  for (const EFI_QUESTION_ID question : {0, 99, 0x1212}) {
    EXPECT_EQ(access.Callback(&access, EFI_BROWSER_ACTION_CHANGED, question, EFI_IFR_TYPE_ACTION, &value, &request),
              EFI_INVALID_PARAMETER);
  }
  EXPECT_EQ(boots, 0);
}

TEST(BootManagerOrder, LegacyOptionsOfAGroupStandTogether) {
  using setup::pages::boot_manager::OrderedOption;
  const OrderedOption order[] = {{1, 2}, {2, std::nullopt}, {3, 2}, {4, 3}, {5, 3}, {6, std::nullopt}};
  const auto grouped = setup::pages::boot_manager::GroupLegacyOptions(order);
  EXPECT_EQ(std::vector<uint16_t>(grouped.begin(), grouped.end()), (std::vector<uint16_t>{1, 3, 2, 4, 5, 6}));
}

TEST_F(SetupApp, DeviceManagerLinksADriversFormSet) {
  test_form::TestForm form;
  ASSERT_OK(form.Register());
  Start();
  user_.Choose("Device Manager");
  EXPECT_SEES("Devices List");
  user_.Choose("All Kinds");
  EXPECT_SEES("Basics");
}

}  // namespace
}  // namespace lumvo::tests
