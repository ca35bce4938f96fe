// The VLAN page of a network card on the hosted machine, as the user sees it, over the managed network's VLAN
// configuration: adding, updating and removing VLANs, the refusals that only the list shows, and the driver's record
// leaving with the controller, also from a start that failed half way.
#include "base/device_path/handles.h"
#include "base/hii/registered_forms.h"
#include "base/services/protocol.h"
#include "drivers/vlan_setup/vlan_form.h"
#include "firmware_core/devices/virtio/network.h"
#include "tests/support/check.h"
#include "tests/support/forms/form_user.h"
#include "tests/support/hosted/fake_network.h"
#include "uefi/protocol/form_browser2.h"
#include "uefi/protocol/hii_config_access.h"
#include "uefi/protocol/vlan_config.h"

namespace lumvo::drivers::vlan_setup {
namespace {

using tests::FakeNetworkCard;
using tests::FormUser;
using tests::Machine;
using tests::Must;

using Settings = std::vector<std::pair<uint16_t, uint8_t>>;

class VlanPage : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(firmware_core::devices::virtio::InstallNetworkDriver(ImageHandle()));
    ASSERT_OK(BootServices().ConnectController(card_.Handle(), nullptr, nullptr, true));
    nic_ = Must(HandlesWith(EFI_VLAN_CONFIG_PROTOCOL::kGuid))[0];
    config_ = Must(ProtocolOn<EFI_VLAN_CONFIG_PROTOCOL>(nic_));
  }

  static std::vector<EFI_HANDLE> FormHandles() {
    std::vector<EFI_HANDLE> handles;
    for (const EFI_HANDLE handle : Must(HandlesWith(EFI_HII_CONFIG_ACCESS_PROTOCOL::kGuid))) {
      const auto path = DevicePathOfHandle(handle);
      const auto* vendor = path ? path->Last().As<VENDOR_DEVICE_PATH>() : nullptr;
      if (vendor != nullptr && vendor->Guid == VlanFormsGuid) handles.push_back(handle);
    }
    return handles;
  }

  void Open() {
    machine_.Launch([] {
      EFI_HII_HANDLE list = nullptr;
      for (const EFI_HII_HANDLE handle : Must(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS))) {
        if (Must(RegisteredForms::Of(handle)).Find(VlanFormsGuid) != nullptr) list = handle;
      }
      auto* browser = Must(LocateProtocol<EFI_FORM_BROWSER2_PROTOCOL>());
      EXPECT_OK(browser->SendForm(browser, &list, 1, &VlanFormsGuid, 0, nullptr, nullptr));
    });
    ASSERT_TRUE(user_.Sees("VLAN Configuration (MAC:525400123456)")) << user_.Screen();
    user_.Choose("Enter Configuration Menu");
    ASSERT_TRUE(user_.Sees("Configured VLAN List")) << user_.Screen();
  }

  void Add(std::string_view id, std::string_view priority) {
    user_.Enter("VLAN ID [", id);
    user_.Enter("Priority [", priority);
    user_.Choose("Add VLAN");
  }

  Settings Listed() const {
    uint16_t count = 0;
    EFI_VLAN_FIND_DATA* entries = nullptr;
    if (config_->Find(config_, nullptr, &count, &entries) != EFI_SUCCESS) return {};
    Settings settings;
    for (const EFI_VLAN_FIND_DATA& entry : std::span(entries, count))
      settings.emplace_back(entry.VlanId, entry.Priority);
    Ignore(BootServices().FreePool(entries));
    return settings;
  }

  Machine machine_{{.volume = {"FormPresenter", "VlanSetup"}}};
  FakeNetworkCard card_;
  EFI_HANDLE nic_ = nullptr;
  EFI_VLAN_CONFIG_PROTOCOL* config_ = nullptr;
  FormUser user_{machine_};
};

// A VLAN added on the page is listed with its id in four places and its priority, and a second Add of the id updates
// it; ids and priorities beyond the limits, and VLAN 0, are refused with nothing shown but the unchanged list.
TEST_F(VlanPage, AddsListsAndUpdatesVlans) {
  ASSERT_EQ(FormHandles().size(), 1U);
  Open();
  Add("10", "3");
  EXPECT_TRUE(user_.Sees("  VLAN ID:  10, Priority:3")) << user_.Screen();
  EXPECT_EQ(Listed(), (Settings{{10, 3}}));
  EXPECT_EQ(user_.Read("VLAN ID ["), "VLAN ID [0]");

  Add("0", "5");
  Add("4094", "7");
  Add("10", "6");
  EXPECT_EQ(Listed(), (Settings{{10, 6}, {4094, 7}}));
  EXPECT_TRUE(user_.Sees("  VLAN ID:  10, Priority:6")) << user_.Screen();
  EXPECT_TRUE(user_.Sees("  VLAN ID:4094, Priority:7")) << user_.Screen();
}

// The selected VLANs go, the others stay, and the list on the page follows.
TEST_F(VlanPage, RemovesTheSelectedVlans) {
  for (const uint16_t id : {5, 6, 7}) ASSERT_OK(config_->Set(config_, id, 1));
  Open();
  EXPECT_TRUE(user_.Sees("  VLAN ID:   7, Priority:1")) << user_.Screen();
  user_.Choose("VLAN ID: 5,");
  user_.Choose("VLAN ID: 7,");
  user_.Choose("Remove VLAN");
  EXPECT_EQ(Listed(), (Settings{{6, 1}}));
  EXPECT_FALSE(user_.Sees("VLAN ID:   5")) << user_.Screen();
  EXPECT_TRUE(user_.Sees("  VLAN ID:   6, Priority:1")) << user_.Screen();
}

// Of more VLANs than the page holds, the first hundred are listed, and Remove comes right after them.
TEST_F(VlanPage, ListsTheFirstHundredVlans) {
  for (uint16_t id = 1; id <= 120; ++id) ASSERT_OK(config_->Set(config_, id, 0));
  Open();
  user_.MoveTo("VLAN ID: 100,");
  user_.Press(tests::keys::kDown);
  EXPECT_EQ(user_.Highlighted(), "Remove VLAN");
}

// A start that fails at any allocation, and a start and a stop, leave nothing behind: no form and no pool.
TEST_F(VlanPage, AFailedStartAndAStopLeaveNothingBehind) {
  EFI_HANDLE agent = nullptr;
  for (const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY& entry : Must(OpenersOf(nic_, EFI_VLAN_CONFIG_PROTOCOL::kGuid))) {
    if ((entry.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0) agent = entry.AgentHandle;
  }
  ASSERT_NE(agent, nullptr);
  ASSERT_OK(BootServices().DisconnectController(nic_, agent, nullptr));
  EXPECT_TRUE(FormHandles().empty());
  const size_t pool = machine_.PoolInUse();
  EFI_HANDLE drivers[] = {agent, nullptr};
  machine_.FailEachAllocation([&] {
    Ignore(BootServices().ConnectController(nic_, drivers, nullptr, false));
    machine_.FailAllocation(0);
    if (!FormHandles().empty()) ASSERT_OK(BootServices().DisconnectController(nic_, agent, nullptr));
    EXPECT_TRUE(FormHandles().empty());
    EXPECT_EQ(machine_.PoolInUse(), pool);
  });
  ASSERT_OK(BootServices().ConnectController(nic_, drivers, nullptr, false));
  EXPECT_EQ(FormHandles().size(), 1U);
}

}  // namespace
}  // namespace lumvo::drivers::vlan_setup
