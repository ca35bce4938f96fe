// The VLANs of the managed network over the virtio card on the test's wire: the configuration protocol and its
// refusals, a device for each VLAN, frames tagged out and sorted in by tag, and the stored list across resets, damage
// and power cuts.
#include <optional>

#include "base/device_path/handles.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "base/services/variable.h"
#include "firmware_core/devices/virtio/network.h"
#include "firmware_core/network/managed_network/managed_network.h"
#include "firmware_core/network/managed_network/vlan_list.h"
#include "tests/support/check.h"
#include "tests/support/hosted/fake_network.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/device_path.h"
#include "uefi/protocol/managed_network.h"
#include "uefi/protocol/service_binding.h"
#include "uefi/protocol/vlan_config.h"

namespace lumvo::firmware_core::network::managed_network {
namespace {

using tests::EthernetFrame;
using tests::FakeNetworkCard;
using tests::Frame;
using tests::Machine;
using tests::Must;

constexpr EFI_GUID kServiceBinding = EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid;
constexpr EthernetAddress kOurs = FakeNetworkCard::kMac;
constexpr EthernetAddress kPeer = {0x52, 0x55, 0x0A, 0x00, 0x02, 0x02};
constexpr uint16_t kTestType = 0x88B5;
constexpr uint64_t kTick = Milliseconds(10);
constexpr const CHAR16* kStore = u"525400123456";

constexpr EFI_MANAGED_NETWORK_CONFIG_DATA kEverything{.ProtocolTypeFilter = kTestType,
                                                      .EnableUnicastReceive = true,
                                                      .EnableBroadcastReceive = true,
                                                      .EnablePromiscuousReceive = true};

Frame Payload(uint8_t mark) { return Frame(46, mark); }

// A frame with an 802.1Q tag of that control word in front of the EtherType.
Frame Tagged(const EthernetAddress& to, const EthernetAddress& from, uint16_t control, const Frame& payload) {
  Frame inner = {static_cast<uint8_t>(control >> 8), static_cast<uint8_t>(control),
                 static_cast<uint8_t>(kTestType >> 8), static_cast<uint8_t>(kTestType)};
  inner.insert(inner.end(), payload.begin(), payload.end());
  return EthernetFrame(to, from, kEtherTypeVlan, inner);
}

using Settings = std::vector<std::pair<uint16_t, uint8_t>>;

// A managed-network child with a receive always waiting, which keeps what it is given.
struct Listener {
  explicit Listener(EFI_HANDLE device) : binding(ServiceBindingOn(device)) {
    EXPECT_OK(binding->CreateChild(binding, &handle));
    mnp = Must(ProtocolOn<EFI_MANAGED_NETWORK_PROTOCOL>(handle));
    EXPECT_OK(mnp->Configure(mnp, &kEverything));
    token.Event = event.Get();
    EXPECT_OK(mnp->Receive(mnp, &token));
  }
  Listener(const Listener&) = delete;
  // Unless it went with its VLAN, and its service binding with it.
  ~Listener() {
    if (ProtocolOn<EFI_MANAGED_NETWORK_PROTOCOL>(handle)) EXPECT_OK(binding->DestroyChild(binding, handle));
  }

  static EFI_SERVICE_BINDING_PROTOCOL* ServiceBindingOn(EFI_HANDLE device) {
    return static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(Must(ProtocolOn(device, kServiceBinding)));
  }

  // What arrived since the last call, as the child saw it.
  std::vector<Frame> Take() {
    std::vector<Frame> frames;
    while (event.Check()) {
      const EFI_MANAGED_NETWORK_RECEIVE_DATA& data = *token.Packet.RxData;
      EXPECT_EQ(data.HeaderLength, EthernetHeader::kSize);
      EXPECT_EQ(data.ProtocolType, kTestType);
      const auto* bytes = static_cast<const uint8_t*>(data.MediaHeader);
      frames.emplace_back(bytes, bytes + data.PacketLength);
      EXPECT_EQ(static_cast<const uint8_t*>(data.PacketData), bytes + data.HeaderLength);
      EXPECT_OK(BootServices().SignalEvent(data.RecycleEvent));
      EXPECT_OK(mnp->Receive(mnp, &token));
    }
    return frames;
  }

  EFI_STATUS Send(const EthernetAddress& to, const Frame& payload) {
    EFI_MAC_ADDRESS destination{};
    std::ranges::copy(to, destination.Addr);
    EFI_MANAGED_NETWORK_TRANSMIT_DATA data{
        .DestinationAddress = &destination,
        .ProtocolType = kTestType,
        .DataLength = static_cast<uint32_t>(payload.size()),
        .FragmentCount = 1,
        .FragmentTable = {{static_cast<uint32_t>(payload.size()), const_cast<uint8_t*>(payload.data())}}};
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN sending{.Event = sent.Get(), .Packet = {.TxData = &data}};
    return mnp->Transmit(mnp, &sending);
  }

  // The caller's own header, which only gains the tag.
  EFI_STATUS SendAsIs(const Frame& frame) {
    EFI_MANAGED_NETWORK_TRANSMIT_DATA data{
        .DataLength = static_cast<uint32_t>(frame.size() - EthernetHeader::kSize),
        .HeaderLength = EthernetHeader::kSize,
        .FragmentCount = 1,
        .FragmentTable = {{static_cast<uint32_t>(frame.size()), const_cast<uint8_t*>(frame.data())}}};
    EFI_MANAGED_NETWORK_COMPLETION_TOKEN sending{.Event = sent.Get(), .Packet = {.TxData = &data}};
    return mnp->Transmit(mnp, &sending);
  }

  EFI_SERVICE_BINDING_PROTOCOL* binding;
  EFI_HANDLE handle = nullptr;
  EFI_MANAGED_NETWORK_PROTOCOL* mnp = nullptr;
  Event event = Must(Event::Create()), sent = Must(Event::Create());
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN token{};
};

class Vlans : public testing::Test {
 protected:
  void SetUp() override { Boot(); }

  // A card of this boot's, connected with everything above it.
  void Boot() {
    card_.emplace();
    ASSERT_OK(devices::virtio::InstallNetworkDriver(ImageHandle()));
    ASSERT_OK(BootServices().ConnectController(card_->Handle(), nullptr, nullptr, true));
    nic_ = Must(HandlesWith(EFI_VLAN_CONFIG_PROTOCOL::kGuid))[0];
    config_ = Must(ProtocolOn<EFI_VLAN_CONFIG_PROTOCOL>(nic_));
  }

  void Restart() {
    card_.reset();
    machine_.Restart();
    Boot();
  }

  // The whole list as Find gives it.
  Settings Listed() const {
    uint16_t count = 0;
    EFI_VLAN_FIND_DATA* entries = nullptr;
    const EFI_STATUS status = config_->Find(config_, nullptr, &count, &entries);
    if (status == EFI_NOT_FOUND) {
      EXPECT_EQ(count, 0);
      EXPECT_EQ(entries, nullptr);
      return {};
    }
    EXPECT_OK(status);
    Settings settings;
    for (const EFI_VLAN_FIND_DATA& entry : std::span(entries, count))
      settings.emplace_back(entry.VlanId, entry.Priority);
    Ignore(BootServices().FreePool(entries));
    return settings;
  }

  // The handle whose path is the controller's and a VLAN node of the id, or null.
  EFI_HANDLE DeviceOf(uint16_t id) const {
    const DevicePathView controller = Must(DevicePathOfHandle(nic_));
    for (const EFI_HANDLE handle : Must(HandlesWith(kServiceBinding))) {
      const auto path = DevicePathOfHandle(handle);
      if (!path || !path->StartsWith(controller)) continue;
      const auto* vlan = path->Last().As<VLAN_DEVICE_PATH>();
      if (vlan != nullptr && vlan->VlanId == id &&
          path->NodeBytes().size() == controller.NodeBytes().size() + sizeof(VLAN_DEVICE_PATH))
        return handle;
    }
    return nullptr;
  }

  void Put(const Frame& frame) {
    card_->Put(frame);
    machine_.RunFor(kTick);
  }

  Machine machine_;
  std::optional<FakeNetworkCard> card_;
  EFI_HANDLE nic_ = nullptr;
  EFI_VLAN_CONFIG_PROTOCOL* config_ = nullptr;
};

// Ids run from 1 to 4094 and priorities to 7; VLAN 0 stays the controller's untagged network. A refusal changes
// nothing, Set of a listed id updates it in its place, and Remove of an unlisted one is EFI_NOT_FOUND.
TEST_F(Vlans, TheConfigurationKeepsAListOfValidVlans) {
  EXPECT_EQ(Listed(), Settings{});
  ASSERT_OK(config_->Set(config_, 10, 3));
  ASSERT_OK(config_->Set(config_, 4094, 0));
  const struct {
    uint16_t id;
    uint8_t priority;
  } refused[] = {{0, 0}, {4095, 0}, {0xFFFF, 1}, {10, 8}, {20, 0xFF}};
  for (const auto& [id, priority] : refused) EXPECT_EQ(config_->Set(config_, id, priority), EFI_INVALID_PARAMETER);
  ASSERT_OK(config_->Set(config_, 10, 7));
  EXPECT_EQ(Listed(), (Settings{{10, 7}, {4094, 0}}));

  uint16_t id = 4094, count = 0;
  EFI_VLAN_FIND_DATA* entries = nullptr;
  ASSERT_OK(config_->Find(config_, &id, &count, &entries));
  ASSERT_EQ(count, 1);
  EXPECT_EQ(entries[0].VlanId, 4094);
  Ignore(BootServices().FreePool(entries));
  id = 11;
  EXPECT_EQ(config_->Find(config_, &id, &count, &entries), EFI_NOT_FOUND);
  id = 4095;
  EXPECT_EQ(config_->Find(config_, &id, &count, &entries), EFI_INVALID_PARAMETER);
  EXPECT_EQ(config_->Find(config_, nullptr, nullptr, &entries), EFI_INVALID_PARAMETER);
  EXPECT_EQ(config_->Find(config_, nullptr, &count, nullptr), EFI_INVALID_PARAMETER);

  EXPECT_EQ(config_->Remove(config_, 11), EFI_NOT_FOUND);
  EXPECT_EQ(config_->Remove(config_, 4095), EFI_INVALID_PARAMETER);
  ASSERT_OK(config_->Remove(config_, 10));
  EXPECT_EQ(Listed(), (Settings{{4094, 0}}));
  ASSERT_OK(config_->Remove(config_, 4094));
  EXPECT_EQ(Listed(), Settings{});
  EXPECT_EQ(ReadVariableToPool(kStore, EFI_VLAN_CONFIG_PROTOCOL::kGuid).Status(), EFI_NOT_FOUND);
}

// Each VLAN is a device whose path is the controller's and a VLAN node, with a managed network of its own. Its
// children's frames carry the tag with the VLAN's priority, also behind a header of the caller's, and a change of
// priority applies at once. Tagged frames reach only the VLAN of their id, untagged and priority-tagged ones only
// the controller's own children, and a VLAN nobody configured receives nothing, however promiscuous.
TEST_F(Vlans, FramesAreTaggedOutAndSortedInByTag) {
  ASSERT_OK(config_->Set(config_, 10, 3));
  const EFI_HANDLE device = DeviceOf(10);
  ASSERT_NE(device, nullptr);
  Listener untagged(nic_), tagged(device);
  card_->TakeSent();

  ASSERT_OK(tagged.Send(kPeer, Payload(1)));
  ASSERT_OK(tagged.SendAsIs(EthernetFrame(kPeer, kOurs, kTestType, Payload(2))));
  ASSERT_OK(config_->Set(config_, 10, 5));
  ASSERT_OK(tagged.Send(kPeer, Payload(3)));
  ASSERT_OK(untagged.Send(kPeer, Payload(4)));
  EXPECT_EQ(card_->TakeSent(),
            (std::vector<Frame>{Tagged(kPeer, kOurs, 0x600A, Payload(1)), Tagged(kPeer, kOurs, 0x600A, Payload(2)),
                                Tagged(kPeer, kOurs, 0xA00A, Payload(3)),
                                EthernetFrame(kPeer, kOurs, kTestType, Payload(4))}));

  Put(Tagged(kOurs, kPeer, 0x200A, Payload(5)));
  Put(EthernetFrame(kOurs, kPeer, kTestType, Payload(6)));
  Put(Tagged(kOurs, kPeer, 0x4000, Payload(7)));
  Put(Tagged(kOurs, kPeer, 0x0014, Payload(8)));
  Put(Tagged(kOurs, kPeer, 0x0FFF, Payload(9)));
  EXPECT_EQ(tagged.Take(), std::vector<Frame>{EthernetFrame(kOurs, kPeer, kTestType, Payload(5))});
  EXPECT_EQ(untagged.Take(), (std::vector<Frame>{EthernetFrame(kOurs, kPeer, kTestType, Payload(6)),
                                                 EthernetFrame(kOurs, kPeer, kTestType, Payload(7))}));

  // A frame to the station's own address comes back on its VLAN.
  ASSERT_OK(tagged.Send(kOurs, Payload(10)));
  machine_.RunFor(kTick);
  EXPECT_EQ(tagged.Take(), std::vector<Frame>{EthernetFrame(kOurs, kOurs, kTestType, Payload(10))});
  EXPECT_TRUE(untagged.Take().empty());
}

// Remove stops what runs on the VLAN and destroys its children and its handle; the controller's own children stay.
// A disconnection of the controller takes the VLAN devices down, and the next connection brings them back.
TEST_F(Vlans, DevicesComeAndGoWithTheirVlansAndTheController) {
  ASSERT_OK(config_->Set(config_, 10, 3));
  ASSERT_OK(config_->Set(config_, 20, 0));
  Listener untagged(nic_);
  {
    Listener on_ten(DeviceOf(10));
    // Each service binding destroys only its own children.
    EXPECT_EQ(untagged.binding->DestroyChild(untagged.binding, on_ten.handle), EFI_UNSUPPORTED);
    EXPECT_EQ(on_ten.binding->DestroyChild(on_ten.binding, untagged.handle), EFI_UNSUPPORTED);
    ASSERT_OK(config_->Remove(config_, 10));
    EXPECT_EQ(DeviceOf(10), nullptr);
    EXPECT_EQ(ProtocolOn<EFI_MANAGED_NETWORK_PROTOCOL>(on_ten.handle).Status(), EFI_INVALID_PARAMETER);
  }
  EXPECT_NE(DeviceOf(20), nullptr);
  Put(EthernetFrame(kOurs, kPeer, kTestType, Payload(1)));
  EXPECT_EQ(untagged.Take().size(), 1U);

  {
    Listener on_twenty(DeviceOf(20));
    ASSERT_OK(BootServices().DisconnectController(card_->Handle(), nullptr, nullptr));
  }
  EXPECT_EQ(Must(HandlesWith(kServiceBinding)).size(), 0U);
  ASSERT_OK(BootServices().ConnectController(card_->Handle(), nullptr, nullptr, true));
  nic_ = Must(HandlesWith(EFI_VLAN_CONFIG_PROTOCOL::kGuid))[0];
  config_ = Must(ProtocolOn<EFI_VLAN_CONFIG_PROTOCOL>(nic_));
  EXPECT_NE(DeviceOf(20), nullptr);
  EXPECT_EQ(Listed(), (Settings{{20, 0}}));
}

// The list outlives a reset. A stored list that is damaged anywhere is refused whole and left for the next change to
// replace, never half used.
TEST_F(Vlans, TheStoredListIsTakenWholeOrNotAtAll) {
  ASSERT_OK(config_->Set(config_, 10, 3));
  ASSERT_OK(config_->Set(config_, 300, 7));
  Restart();
  EXPECT_EQ(Listed(), (Settings{{10, 3}, {300, 7}}));
  EXPECT_NE(DeviceOf(300), nullptr);

  const struct {
    const char* what;
    Frame stored;
  } damaged[] = {
      {"an odd size", {0x0A, 0x60, 0x2C}},       {"VLAN 0", {0x0A, 0x60, 0x00, 0x20}},
      {"VLAN 4095", {0x0A, 0x60, 0xFF, 0x0F}},   {"the drop bit", {0x0A, 0x70}},
      {"an id twice", {0x0A, 0x60, 0x0A, 0x20}},
  };
  for (const auto& [what, stored] : damaged) {
    SCOPED_TRACE(what);
    ASSERT_OK(WriteVariable(kStore, EFI_VLAN_CONFIG_PROTOCOL::kGuid, VlanList::kAttributes, stored));
    Restart();
    EXPECT_EQ(Listed(), Settings{});
    EXPECT_EQ(Must(HandlesWith(kServiceBinding)).size(), 1U);
    EXPECT_TRUE(std::ranges::equal(Must(ReadVariableToPool(kStore, EFI_VLAN_CONFIG_PROTOCOL::kGuid)).View(), stored));
  }
  ASSERT_OK(config_->Set(config_, 5, 1));
  Restart();
  EXPECT_EQ(Listed(), (Settings{{5, 1}}));
}

// A power cut in any flash operation of a change leaves the old list or the new after the next start, and a change
// that failed left the running list and devices as they were.
TEST_F(Vlans, APowerCutLeavesTheOldListOrTheNew) {
  ASSERT_OK(config_->Set(config_, 10, 3));
  ASSERT_OK(config_->Set(config_, 20, 0));
  const Settings before = Listed();
  const std::vector<uint8_t> prepared = machine_.flash.bytes;
  const struct {
    const char* what;
    std::function<EFI_STATUS(EFI_VLAN_CONFIG_PROTOCOL&)> change;
    Settings after;
  } changes[] = {
      {"an addition", [](auto& config) { return config.Set(&config, 30, 1); }, {{10, 3}, {20, 0}, {30, 1}}},
      {"an update", [](auto& config) { return config.Set(&config, 10, 6); }, {{10, 6}, {20, 0}}},
      {"a removal", [](auto& config) { return config.Remove(&config, 10); }, {{20, 0}}},
  };
  for (const auto& [what, change, after] : changes) {
    for (size_t cut = 1;; ++cut) {
      SCOPED_TRACE(testing::Message() << what << ", cut in operation " << cut);
      machine_.flash.bytes = prepared;
      machine_.flash.power_cut_at.reset();
      Restart();
      machine_.flash.power_cut_at = machine_.flash.operations + cut;
      const EFI_STATUS status = change(*config_);
      if (status != EFI_SUCCESS) {
        EXPECT_EQ(Listed(), before);
        EXPECT_NE(DeviceOf(10), nullptr);
        EXPECT_EQ(DeviceOf(30), nullptr);
      }
      machine_.flash.power_cut_at.reset();
      Restart();
      const Settings found = Listed();
      ASSERT_TRUE(found == after || (found == before && status != EFI_SUCCESS));
      for (const auto& [id, priority] : found) EXPECT_NE(DeviceOf(id), nullptr);
      if (status == EFI_SUCCESS) break;
    }
  }
}

}  // namespace
}  // namespace lumvo::firmware_core::network::managed_network
