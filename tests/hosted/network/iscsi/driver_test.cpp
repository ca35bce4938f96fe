// The drivers' Start over cards that the test makes, with sessions to scripted targets: which session becomes the
// boot path with its pass-through when one card has two attempts, and when two cards reach one target through
// multipath I/O.
#include "network/iscsi/driver.h"

#include <map>
#include <memory>
#include <vector>

#include "base/device_path/device_path.h"
#include "base/device_path/handles.h"
#include "network/iscsi/boot_table.h"
#include "tests/hosted/network/iscsi/session_fixture.h"
#include "uefi/protocol/service_binding.h"
#include "uefi/protocol/simple_network.h"

namespace lumvo::tests {
namespace {

using namespace network::iscsi;

// Every child of the cards' TCP services carries this; the drivers only open it, their sessions run on channels.
constinit EFI_TCP4_PROTOCOL unused_tcp{};

// A card as the iSCSI drivers see it: a path that ends in its address, under the function whose Simple Network
// (which reports no link state) gives the address, and a TCP service binding. The function is a handle apart, so
// that no other driver of the machine starts on the card.
class FakeIscsiCard {
 public:
  explicit FakeIscsiCard(uint8_t last_byte) {
    mode_.HwAddressSize = 6;
    mode_.CurrentAddress = {{0x52, 0x54, 0x00, 0x12, 0x34, last_byte}};
    network_.Mode = &mode_;
    function_path_ = Must(DevicePathBuilder().AppendNode(PCI_DEVICE_PATH{.Function = 0, .Device = last_byte}).Finish());
    function_ = Must(InstalledProtocols::Install(nullptr, {function_path_.Raw(), &network_}));
    path_ = Must(DevicePathBuilder()
                     .Append(function_path_)
                     .AppendNode(MAC_ADDR_DEVICE_PATH{.MacAddress = mode_.CurrentAddress, .IfType = 1})
                     .Finish());
    protocols_ = Must(
        InstalledProtocols::Install(nullptr, {path_.Raw(), {EFI_TCP4_PROTOCOL::kServiceBindingGuid, &tcp4_.binding}}));
  }

  EFI_HANDLE Handle() const { return protocols_.Handle(); }
  DevicePathView Path() const { return path_; }
  // What the TCP service made, for the iSCSI drivers or for other drivers of the machine.
  const std::vector<EFI_HANDLE>& TcpChildren() const { return tcp4_.children; }
  const EFI_MAC_ADDRESS& Mac() const { return mode_.CurrentAddress; }

 private:
  struct TcpService {
    static EFI_STATUS CreateChild(EFI_SERVICE_BINDING_PROTOCOL* self, EFI_HANDLE* child) {
      const EFI_STATUS status =
          BootServices().InstallProtocolInterface(child, &EFI_TCP4_PROTOCOL::kGuid, EFI_NATIVE_INTERFACE, &unused_tcp);
      if (!EFI_ERROR(status)) reinterpret_cast<TcpService*>(self)->children.push_back(*child);
      return status;
    }
    static EFI_STATUS DestroyChild(EFI_SERVICE_BINDING_PROTOCOL* /*self*/, EFI_HANDLE child) {
      return BootServices().UninstallProtocolInterface(child, &EFI_TCP4_PROTOCOL::kGuid, &unused_tcp);
    }
    EFI_SERVICE_BINDING_PROTOCOL binding{CreateChild, DestroyChild};
    std::vector<EFI_HANDLE> children;
  };

  EFI_SIMPLE_NETWORK_MODE mode_{};
  EFI_SIMPLE_NETWORK_PROTOCOL network_{};
  TcpService tcp4_;
  DevicePath function_path_;
  InstalledProtocols function_;
  DevicePath path_;
  InstalledProtocols protocols_;
};

// Which target a session reaches goes by the last byte of its portal's address: 192.0.2.n is targets[n].
using Targets = std::map<uint8_t, ScriptedTarget>;

// A session's stream to whichever target its portal names, over a child whose path is the card's with an IPv4 node.
class RoutedChannel final : public IscsiChannel {
 public:
  RoutedChannel(Targets& targets, DevicePathView card) : targets_(targets) {
    // Each child's path is its own, as each connection's local port is.
    static uint16_t local_port = 1024;
    path_ = Must(DevicePathBuilder()
                     .Append(card)
                     .AppendNode(IPv4_DEVICE_PATH{.LocalPort = ++local_port, .RemotePort = 3260})
                     .Finish());
    child_ = Must(InstalledProtocols::Install(nullptr, {path_.Raw()}));
  }

  uint64_t Now() override { return target_ != nullptr ? target_->Now() : 1; }
  Result<void> Connect(const IscsiPortal& portal, uint64_t timeout) override {
    target_ = &targets_[portal.address[3]];
    return target_->Connect(portal, timeout);
  }
  Result<void> Send(std::span<const Bytes> pieces) override {
    return target_ != nullptr ? target_->Send(pieces) : Result<void>(EFI_NOT_STARTED);
  }
  Result<void> Receive(MutableBytes bytes, uint64_t deadline) override {
    return target_ != nullptr ? target_->Receive(bytes, deadline) : Result<void>(EFI_NOT_STARTED);
  }
  void Disconnect() override {
    if (target_ != nullptr) target_->Disconnect();
  }
  Result<void> LookUpHostName(std::string_view, bool, MutableBytes) override { return EFI_NOT_FOUND; }
  EFI_HANDLE Child() const override { return child_.Handle(); }
  Result<Ipv6Standing> StandingTowards(const EFI_IPv6_ADDRESS&) override { return EFI_ABORTED; }

 private:
  Targets& targets_;
  ScriptedTarget* target_ = nullptr;
  DevicePath path_;
  InstalledProtocols child_;
};

class IscsiDriverStart : public testing::Test, public IscsiChannels {
 protected:
  void SetUp() override {
    ASSERT_OK(InstallIscsiInitiator(ImageHandle(), nullptr, this));
    EFI_ISCSI_INITIATOR_NAME_PROTOCOL* names = Must(LocateProtocol<EFI_ISCSI_INITIATOR_NAME_PROTOCOL>());
    std::string name(kInitiatorName);
    size_t size = name.size() + 1;
    ASSERT_OK(names->Set(names, &size, name.data()));
  }
  void TearDown() override { EXPECT_OK(UnloadIscsiInitiator(ImageHandle())); }

  Result<Box<IscsiChannel>> OpenChannel(EFI_HANDLE card, EFI_HANDLE, bool, const IscsiStation&) override {
    for (const std::unique_ptr<FakeIscsiCard>& known : cards_) {
      if (known->Handle() == card) return Box<IscsiChannel>(TRY(MakeBox<RoutedChannel>(targets, known->Path())));
    }
    return EFI_NOT_FOUND;
  }

  FakeIscsiCard& AddCard(uint8_t last_byte) { return *cards_.emplace_back(std::make_unique<FakeIscsiCard>(last_byte)); }

  // Attempt n of the card, to 192.0.2.(10 + n), made active and stored; the order is written apart.
  void StoreAttempt(uint8_t index, const FakeIscsiCard& card, uint8_t enabled) {
    IscsiAttemptRecord attempt = TypicalAttempt();
    attempt.attempt_index = index;
    attempt.active = 1;
    attempt.enabled = enabled;
    attempt.target_address[3] = static_cast<uint8_t>(10 + index);
    Must(SetFieldText(attempt.attempt_name, "Attempt"));
    FormatIscsiMacText(attempt.mac_text, BytesAt(card.Mac().Addr, 6), 0);
    const uint8_t address[] = {192, 0, 2, 1};
    std::copy(std::begin(address), std::end(address), attempt.local_address);
    const uint8_t mask[] = {255, 255, 255, 0};
    std::copy(std::begin(mask), std::end(mask), attempt.subnet_mask);
    ASSERT_OK(WriteAttempt(attempt));
  }
  static void StoreOrder(std::vector<uint8_t> order) {
    ASSERT_OK(WriteAttemptOrder(kAttemptOrderVariable, BytesAt(order.data(), order.size())));
  }

  static void Connect(const FakeIscsiCard& card) {
    Ignore(BootServices().ConnectController(card.Handle(), nullptr, nullptr, false));
  }

  // The iSCSI drivers, which are the test's image, leave the card through the TCP child that a Start holds.
  static void Leave(const FakeIscsiCard& card) {
    for (const EFI_HANDLE child : card.TcpChildren()) {
      Ignore(BootServices().DisconnectController(child, ImageHandle(), nullptr));
    }
  }

  // The cards whose sessions are published, by the last byte of the address in each pass-through's path.
  static std::vector<uint8_t> PublishedCards() {
    std::vector<uint8_t> cards;
    for (const EFI_HANDLE handle : Must(HandlesWith(EFI_EXT_SCSI_PASS_THRU_PROTOCOL::kGuid)).View()) {
      for (const DevicePathNode node : Must(DevicePathOfHandle(handle))) {
        if (const auto* mac = node.As<MAC_ADDR_DEVICE_PATH>()) cards.push_back(mac->MacAddress.Addr[5]);
      }
    }
    return cards;
  }

  static bool Started(const FakeIscsiCard& card) { return HasProtocol(card.Handle(), kIscsiIpv4MarkerGuid); }

  Machine machine;
  Targets targets;

 private:
  std::vector<std::unique_ptr<FakeIscsiCard>> cards_;
};

TEST_F(IscsiDriverStart, WithoutMultipathEveryAttemptOfTheCardLogsInAndTheFirstKeepsItsSession) {
  const FakeIscsiCard& card = AddCard(0x56);
  StoreAttempt(1, card, kAttemptEnabled);
  StoreAttempt(2, card, kAttemptEnabled);
  StoreOrder({2, 1});
  Connect(card);

  EXPECT_EQ(PublishedCards(), std::vector<uint8_t>{0x56});
  EXPECT_EQ(DriverState().boot_selected_attempt, 2);
  // Both paths were proven, and both are in the boot table; only the first session stays.
  EXPECT_EQ(targets[12].connects.size(), 1u);
  EXPECT_EQ(targets[12].disconnects, 0u);
  EXPECT_EQ(targets[11].connects.size(), 1u);
  EXPECT_EQ(targets[11].disconnects, 1u);
  EXPECT_EQ(Must(SelectBootTablePaths(DriverState())).size(), 2u);

  // A second Start on the started card logs in nowhere.
  Connect(card);
  EXPECT_EQ(targets[11].connects.size() + targets[12].connects.size(), 2u);
}

// A boot without iSCSI attempts makes nothing for a card but its note for the forms, no TCP child among it; once there
// are attempts, a later connect logs in.
TEST_F(IscsiDriverStart, ACardWithNoAttemptInTheOrderIsOnlyNotedUntilThereIs) {
  const FakeIscsiCard& card = AddCard(0x56);
  Connect(card);
  const size_t children = card.TcpChildren().size();  // Other drivers of the machine may make some.
  EXPECT_FALSE(Started(card));
  EXPECT_EQ(DriverState().nic_count, 1u);

  StoreAttempt(1, card, kAttemptEnabled);
  StoreOrder({1});
  Connect(card);
  EXPECT_TRUE(Started(card));
  EXPECT_EQ(card.TcpChildren().size(), children + 1);
  EXPECT_EQ(PublishedCards(), std::vector<uint8_t>{0x56});
  EXPECT_EQ(targets[11].connects.size(), 1u);
}

TEST_F(IscsiDriverStart, WithoutMultipathASecondCardFirstInTheOrderBecomesTheBootSelectedOne) {
  const FakeIscsiCard& first = AddCard(0x56);
  const FakeIscsiCard& second = AddCard(0x57);
  StoreAttempt(1, first, kAttemptEnabled);
  StoreAttempt(2, second, kAttemptEnabled);
  StoreOrder({2, 1});
  Connect(first);
  EXPECT_EQ(DriverState().boot_selected_attempt, 1);
  Connect(second);
  EXPECT_EQ(DriverState().boot_selected_attempt, 2);
  // Each card publishes its own session.
  EXPECT_EQ(PublishedCards().size(), 2u);
  EXPECT_EQ(targets[11].disconnects + targets[12].disconnects, 0u);
}

struct MultipathCase {
  const char* name;
  std::vector<uint8_t> order;
  bool second_fails;
  uint8_t boot_path_card;
  uint8_t boot_selected;
  bool first_card_kept;
};

class IscsiMultipath : public IscsiDriverStart, public testing::WithParamInterface<MultipathCase> {};

// The first card's attempt logs in; the second card's attempt to the same target competes with it.
TEST_P(IscsiMultipath, TheAttemptFirstInTheOrderKeepsTheBootPath) {
  const MultipathCase& row = GetParam();
  const FakeIscsiCard& first = AddCard(0x56);
  const FakeIscsiCard& second = AddCard(0x57);
  StoreAttempt(1, first, kAttemptEnabledForMpio);
  StoreAttempt(2, second, kAttemptEnabledForMpio);
  StoreOrder(row.order);
  Connect(first);
  ASSERT_EQ(PublishedCards(), std::vector<uint8_t>{0x56});
  const EFI_HANDLE boot_path = Must(HandlesWith(EFI_EXT_SCSI_PASS_THRU_PROTOCOL::kGuid))[0];

  if (row.second_fails) targets[12].connect_outcomes = {EFI_TIMEOUT};
  // While the second card logs in, the boot path's pass-through is set aside.
  std::optional<size_t> published_meanwhile;
  targets[12].intercept = [&](const Pdu&) {
    published_meanwhile = PublishedCards().size();
    return false;
  };
  Connect(second);

  EXPECT_EQ(targets[12].connects.size(), 1u);
  EXPECT_EQ(PublishedCards(), std::vector<uint8_t>{row.boot_path_card});
  EXPECT_EQ(DriverState().boot_selected_attempt, row.boot_selected);
  EXPECT_TRUE(DriverState().one_session_established);
  // The session that lost its place ended at its target.
  EXPECT_EQ(targets[11].disconnects, row.boot_path_card == 0x56 ? 0u : 1u);
  if (!row.second_fails) {
    EXPECT_EQ(published_meanwhile, 0u);
    EXPECT_EQ(targets[12].disconnects, row.boot_path_card == 0x57 ? 0u : 1u);
  }
  EXPECT_EQ(Started(first), row.first_card_kept);
  EXPECT_TRUE(Started(second));
  if (row.boot_path_card == 0x56) {
    // The boot path came back on its own handle.
    EXPECT_EQ(Must(HandlesWith(EFI_EXT_SCSI_PASS_THRU_PROTOCOL::kGuid))[0], boot_path);
    // The card that lost leaves the boot path as it is: the next card still competes with it.
    Leave(second);
    EXPECT_FALSE(Started(second));
    EXPECT_TRUE(DriverState().one_session_established);
    EXPECT_EQ(PublishedCards(), std::vector<uint8_t>{0x56});
  } else {
    // The first card and its attempts left memory with the session that it lost.
    EXPECT_EQ(DriverState().FindAttemptByIndex(1), nullptr);
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, IscsiMultipath,
                         testing::Values(MultipathCase{"FirstCardFirst", {1, 2}, false, 0x56, 1, true},
                                         MultipathCase{"SecondCardFirst", {2, 1}, false, 0x57, 2, false},
                                         MultipathCase{"SecondCardsLoginFails", {2, 1}, true, 0x56, 1, true}),
                         [](const testing::TestParamInfo<MultipathCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace lumvo::tests
