// The managed network over the virtio card on the test's wire: children with their own filters and queues, frames
// shared until each child recycles them, sending with and without a header, and what a hostile wire does to it.
#include "firmware_core/network/managed_network/managed_network.h"

#include <deque>

#include "base/services/event.h"
#include "base/services/protocol.h"
#include "base/services/task_priority.h"
#include "firmware_core/devices/virtio/network.h"
#include "tests/support/check.h"
#include "tests/support/hosted/fake_network.h"
#include "tests/support/hosted/machine.h"
#include "uefi/lumvo/deferred_call.h"
#include "uefi/protocol/component_name.h"
#include "uefi/protocol/managed_network.h"
#include "uefi/protocol/service_binding.h"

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
constexpr EthernetAddress kStranger = {0x52, 0x55, 0x0A, 0x00, 0x02, 0x09};
constexpr EthernetAddress kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr EthernetAddress kGroup = {0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
// EtherTypes of the test's own, so that the core's ARP service stays out of the way.
constexpr uint16_t kTestType = 0x88B5, kOtherType = 0x88B6;
constexpr uint64_t kTick = Milliseconds(10);

constexpr EFI_MANAGED_NETWORK_CONFIG_DATA kUnicastAndBroadcast{.ProtocolTypeFilter = kTestType,
                                                               .EnableUnicastReceive = true,
                                                               .EnableBroadcastReceive = true,
                                                               .FlushQueuesOnReset = true};

EFI_MAC_ADDRESS Mac(const EthernetAddress& address) {
  EFI_MAC_ADDRESS mac{};
  std::ranges::copy(address, mac.Addr);
  return mac;
}

Frame Payload(uint8_t mark, size_t size = 46) { return Frame(size, mark); }

// A completion token with an event of its own, which the test checks.
struct Token {
  Token() {
    token.Event = event.Get();
    token.Status = EFI_NOT_READY;
  }
  Token(const Token&) = delete;

  bool Signalled() const { return event.Check(); }
  const EFI_MANAGED_NETWORK_RECEIVE_DATA& Data() const { return *token.Packet.RxData; }
  Frame Received() const {
    const auto* bytes = static_cast<const uint8_t*>(Data().MediaHeader);
    return {bytes, bytes + Data().PacketLength};
  }
  void Recycle() const { ASSERT_OK(BootServices().SignalEvent(Data().RecycleEvent)); }

  Event event = Must(Event::Create());
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN token{};
};

// What a transmit token points at.
struct Outgoing {
  explicit Outgoing(std::vector<Frame> pieces, uint16_t header_length = 0) : fragments(std::move(pieces)) {
    for (Frame& fragment : fragments) {
      table.push_back({static_cast<uint32_t>(fragment.size()), fragment.data()});
      data_length += static_cast<uint32_t>(fragment.size());
    }
    storage.resize(sizeof(EFI_MANAGED_NETWORK_TRANSMIT_DATA) + table.size() * sizeof(table[0]));
    auto& data = Data();
    data = {.ProtocolType = kTestType,
            .DataLength = data_length - header_length,
            .HeaderLength = header_length,
            .FragmentCount = static_cast<uint16_t>(table.size())};
    std::ranges::copy(table, data.FragmentTable);
  }

  EFI_MANAGED_NETWORK_TRANSMIT_DATA& Data() {
    return *reinterpret_cast<EFI_MANAGED_NETWORK_TRANSMIT_DATA*>(storage.data());
  }

  std::vector<Frame> fragments;
  std::vector<EFI_MANAGED_NETWORK_FRAGMENT_DATA> table;
  alignas(8) std::vector<uint64_t> storage;
  uint32_t data_length = 0;
};

class ManagedNetwork : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(devices::virtio::InstallNetworkDriver(ImageHandle()));
    ASSERT_OK(BootServices().ConnectController(card_.Handle(), nullptr, nullptr, true));
    nic_ = Must(HandlesWith(kServiceBinding))[0];
    binding_ = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(Must(ProtocolOn(nic_, kServiceBinding)));
    snp_ = Must(ProtocolOn<EFI_SIMPLE_NETWORK_PROTOCOL>(nic_));
  }

  void TearDown() override {
    for (const EFI_HANDLE child : children_) Ignore(binding_->DestroyChild(binding_, child));
  }

  EFI_MANAGED_NETWORK_PROTOCOL& NewChild(std::optional<EFI_MANAGED_NETWORK_CONFIG_DATA> config = kUnicastAndBroadcast) {
    EFI_HANDLE child = nullptr;
    EXPECT_OK(binding_->CreateChild(binding_, &child));
    children_.push_back(child);
    auto& mnp = *Must(ProtocolOn<EFI_MANAGED_NETWORK_PROTOCOL>(child));
    if (config) EXPECT_OK(mnp.Configure(&mnp, &*config));
    return mnp;
  }

  void Destroy(const EFI_MANAGED_NETWORK_PROTOCOL& mnp) {
    const auto child = std::ranges::find_if(
        children_, [&](EFI_HANDLE handle) { return Must(ProtocolOn<EFI_MANAGED_NETWORK_PROTOCOL>(handle)) == &mnp; });
    ASSERT_NE(child, children_.end());
    ASSERT_OK(binding_->DestroyChild(binding_, *child));
    children_.erase(child);
  }

  static EFI_STATUS Transmit(EFI_MANAGED_NETWORK_PROTOCOL& mnp, Token& token, Outgoing& outgoing) {
    token.token.Packet.TxData = &outgoing.Data();
    return mnp.Transmit(&mnp, &token.token);
  }

  static EFI_STATUS Receive(EFI_MANAGED_NETWORK_PROTOCOL& mnp, Token& token) { return mnp.Receive(&mnp, &token.token); }

  // The wire's frames reach the children at the next tick.
  void Put(const EthernetAddress& to, uint16_t type, const Frame& payload, const EthernetAddress& from = kPeer) {
    card_.Put(EthernetFrame(to, from, type, payload));
    machine_.RunFor(kTick);
  }

  Machine machine_;
  FakeNetworkCard card_;
  EFI_HANDLE nic_ = nullptr;
  EFI_SERVICE_BINDING_PROTOCOL* binding_ = nullptr;
  EFI_SIMPLE_NETWORK_PROTOCOL* snp_ = nullptr;
  std::vector<EFI_HANDLE> children_;
};

// The service runs the interface from the start and names itself and its children; the children leave with it, and
// the card is as before.
TEST_F(ManagedNetwork, TheServiceRunsTheInterfaceAndItsChildrenLeaveWithIt) {
  EXPECT_EQ(snp_->Mode->State, EfiSimpleNetworkInitialized);
  EFI_MANAGED_NETWORK_PROTOCOL& mnp = NewChild();
  EXPECT_EQ(binding_->DestroyChild(binding_, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(binding_->DestroyChild(binding_, nic_), EFI_UNSUPPORTED);
  EXPECT_EQ(binding_->CreateChild(binding_, nullptr), EFI_INVALID_PARAMETER);

  const auto openers = Must(OpenersOf(nic_, EFI_SIMPLE_NETWORK_PROTOCOL::kGuid));
  const auto by_child = std::ranges::find_if(openers, [&](const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY& entry) {
    return (entry.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0 && entry.ControllerHandle == children_[0];
  });
  ASSERT_NE(by_child, openers.end());

  const auto* names = static_cast<EFI_COMPONENT_NAME2_PROTOCOL*>(
      Must(ProtocolOn(by_child->AgentHandle, EFI_COMPONENT_NAME2_PROTOCOL::kGuid)));
  const CHAR16* name = nullptr;
  ASSERT_OK(names->GetDriverName(const_cast<EFI_COMPONENT_NAME2_PROTOCOL*>(names), "en", &name));
  EXPECT_EQ(std::u16string_view(name), u"MNP Network Service Driver");
  ASSERT_OK(
      names->GetControllerName(const_cast<EFI_COMPONENT_NAME2_PROTOCOL*>(names), nic_, children_[0], "en", &name));
  EXPECT_EQ(std::u16string_view(name), u"MNP Child");
  // Languages match whole: a longer tag, or the older protocol's code, is another language.
  for (const char* other : {"en-US", "eng", "e", ""}) {
    EXPECT_EQ(names->GetDriverName(const_cast<EFI_COMPONENT_NAME2_PROTOCOL*>(names), other, &name), EFI_UNSUPPORTED)
        << other;
  }
  const auto* old_names = static_cast<EFI_COMPONENT_NAME_PROTOCOL*>(
      Must(ProtocolOn(by_child->AgentHandle, EFI_COMPONENT_NAME_PROTOCOL::kGuid)));
  EXPECT_OK(old_names->GetDriverName(const_cast<EFI_COMPONENT_NAME_PROTOCOL*>(old_names), "eng", &name));
  EXPECT_EQ(old_names->GetDriverName(const_cast<EFI_COMPONENT_NAME_PROTOCOL*>(old_names), "en", &name),
            EFI_UNSUPPORTED);

  Token pending;
  ASSERT_OK(Receive(mnp, pending));
  ASSERT_OK(BootServices().DisconnectController(card_.Handle(), nullptr, nullptr));
  children_.clear();
  EXPECT_TRUE(pending.Signalled());
  EXPECT_EQ(pending.token.Status, EFI_ABORTED);
  EXPECT_EQ(Must(HandlesWith(kServiceBinding)).size(), 0U);
  EXPECT_EQ(card_.Status(), 0);
}

// Before Configure a child reads the mode but is refused everything else; Configure(NULL) aborts what it waited for.
TEST_F(ManagedNetwork, ConfigureStartsAndResetsAChild) {
  EFI_MANAGED_NETWORK_PROTOCOL& mnp = NewChild(std::nullopt);
  EFI_MANAGED_NETWORK_CONFIG_DATA config{};
  EFI_SIMPLE_NETWORK_MODE mode{};
  EXPECT_EQ(mnp.GetModeData(&mnp, &config, &mode), EFI_NOT_STARTED);
  EXPECT_TRUE(std::ranges::equal(kOurs, std::span(mode.CurrentAddress.Addr).first(6)));
  EXPECT_EQ(mode.MaxPacketSize, 1500U);
  Token token;
  Outgoing outgoing({Payload(1)});
  EFI_MAC_ADDRESS to = Mac(kPeer);
  outgoing.Data().DestinationAddress = &to;
  EXPECT_EQ(Transmit(mnp, token, outgoing), EFI_NOT_STARTED);
  EXPECT_EQ(Receive(mnp, token), EFI_NOT_STARTED);
  EXPECT_EQ(mnp.Cancel(&mnp, nullptr), EFI_NOT_STARTED);
  EXPECT_EQ(mnp.Poll(&mnp), EFI_NOT_STARTED);
  EFI_IP_ADDRESS group{};
  EFI_MAC_ADDRESS mac{};
  EXPECT_EQ(mnp.McastIpToMac(&mnp, false, &group, &mac), EFI_NOT_STARTED);
  const EFI_MAC_ADDRESS group_mac = Mac(kGroup);
  EXPECT_EQ(mnp.Groups(&mnp, true, &group_mac), EFI_NOT_STARTED);

  EFI_MANAGED_NETWORK_CONFIG_DATA stamped = kUnicastAndBroadcast;
  stamped.EnableReceiveTimestamps = true;
  EXPECT_EQ(mnp.Configure(&mnp, &stamped), EFI_UNSUPPORTED);
  ASSERT_OK(mnp.Configure(&mnp, &kUnicastAndBroadcast));
  ASSERT_OK(mnp.GetModeData(&mnp, &config, nullptr));
  EXPECT_EQ(config.ProtocolTypeFilter, kTestType);

  Token waiting;
  ASSERT_OK(Receive(mnp, waiting));
  EXPECT_EQ(Receive(mnp, waiting), EFI_ACCESS_DENIED);
  ASSERT_OK(mnp.Configure(&mnp, nullptr));
  EXPECT_TRUE(waiting.Signalled());
  EXPECT_EQ(waiting.token.Status, EFI_ABORTED);
  EXPECT_EQ(mnp.GetModeData(&mnp, &config, nullptr), EFI_NOT_STARTED);
}

// A child that watches the link through the mode sees it go and come back, without polling anything itself.
TEST_F(ManagedNetwork, TheModeFollowsTheLink) {
  EFI_MANAGED_NETWORK_PROTOCOL& mnp = NewChild();
  EFI_SIMPLE_NETWORK_MODE mode{};
  for (const uint16_t link : {0, 1}) {
    card_.link = link;
    ASSERT_OK(mnp.GetModeData(&mnp, nullptr, &mode));
    EXPECT_EQ(mode.MediaPresent, link == 1);
  }
}

// With HeaderLength 0 the service writes the header, from the station's address unless another is given; otherwise
// the fragments are the frame as it goes on the wire. The token is complete when Transmit returns.
TEST_F(ManagedNetwork, TransmitGathersTheFragmentsBehindAHeader) {
  EFI_MANAGED_NETWORK_PROTOCOL& mnp = NewChild();
  EFI_MAC_ADDRESS to = Mac(kPeer), from = Mac(kStranger);
  Token token;
  Outgoing built({Payload(1, 10), Payload(2, 36)});
  built.Data().DestinationAddress = &to;
  ASSERT_OK(Transmit(mnp, token, built));
  EXPECT_TRUE(token.Signalled());
  EXPECT_EQ(token.token.Status, EFI_SUCCESS);
  Frame payload = Payload(1, 10);
  payload.resize(46, 2);
  EXPECT_EQ(card_.TakeSent(), std::vector<Frame>{EthernetFrame(kPeer, kOurs, kTestType, payload)});

  built.Data().SourceAddress = &from;
  ASSERT_OK(Transmit(mnp, token, built));
  EXPECT_EQ(card_.TakeSent(), std::vector<Frame>{EthernetFrame(kPeer, kStranger, kTestType, payload)});

  const Frame raw = EthernetFrame(kBroadcast, kStranger, kOtherType, Payload(3));
  Outgoing as_is({Frame(raw.begin(), raw.begin() + 20), Frame(raw.begin() + 20, raw.end())}, 14);
  ASSERT_OK(Transmit(mnp, token, as_is));
  EXPECT_EQ(card_.TakeSent(), std::vector<Frame>{raw});
}

TEST_F(ManagedNetwork, TransmitRefusesTokensThatDoNotAddUp) {
  EFI_MANAGED_NETWORK_PROTOCOL& mnp = NewChild();
  EFI_MAC_ADDRESS to = Mac(kPeer);
  struct Case {
    const char* what;
    std::function<void(Outgoing&, Token&)> spoil;
  };
  const Case cases[] = {
      {"no event", [](Outgoing&, Token& token) { token.token.Event = nullptr; }},
      {"no fragments", [](Outgoing& outgoing, Token&) { outgoing.Data().FragmentCount = 0; }},
      {"a length that the fragments do not make", [](Outgoing& outgoing, Token&) { ++outgoing.Data().DataLength; }},
      {"an empty fragment", [](Outgoing& outgoing, Token&) { outgoing.Data().FragmentTable[0].FragmentLength = 0; }},
      {"a fragment without bytes",
       [](Outgoing& outgoing, Token&) { outgoing.Data().FragmentTable[0].FragmentBuffer = nullptr; }},
      {"no destination to build a header for",
       [](Outgoing& outgoing, Token&) { outgoing.Data().DestinationAddress = nullptr; }},
      {"a header shorter than Ethernet's",
       [](Outgoing& outgoing, Token&) {
         outgoing.Data().HeaderLength = 13;
         outgoing.Data().DataLength -= 13;
       }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    Token token;
    Outgoing outgoing({Payload(1, 20), Payload(2, 26)});
    outgoing.Data().DestinationAddress = &to;
    each.spoil(outgoing, token);
    EXPECT_EQ(Transmit(mnp, token, outgoing), EFI_INVALID_PARAMETER);
    EXPECT_FALSE(token.Signalled());
  }
  Token token;
  Outgoing largest({Payload(4, 1500)}), too_large({Payload(4, 1501)});
  largest.Data().DestinationAddress = too_large.Data().DestinationAddress = &to;
  EXPECT_OK(Transmit(mnp, token, largest));
  EXPECT_EQ(Transmit(mnp, token, too_large), EFI_INVALID_PARAMETER);
  EXPECT_EQ(card_.TakeSent().size(), 1U);
  EXPECT_EQ(mnp.Transmit(&mnp, nullptr), EFI_INVALID_PARAMETER);
}

// Each child takes what its filter says, with flags that say why; a frame that several take is theirs until each
// gives it back, and the pool is as before once all have.
TEST_F(ManagedNetwork, FramesAreSharedAmongTheChildrenThatTakeThem) {
  EFI_MANAGED_NETWORK_PROTOCOL& plain = NewChild();
  EFI_MANAGED_NETWORK_CONFIG_DATA everything = kUnicastAndBroadcast;
  everything.ProtocolTypeFilter = 0;
  everything.EnableMulticastReceive = true;
  everything.EnablePromiscuousReceive = true;
  EFI_MANAGED_NETWORK_PROTOCOL& promiscuous = NewChild(everything);
  EXPECT_NE(snp_->Mode->ReceiveFilterSetting & EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS, 0U);
  std::optional<size_t> pool;  // Once the first frame has made what the service keeps.

  struct Case {
    EthernetAddress to;
    uint16_t type;
    bool plain_takes;
    bool broadcast, multicast, promiscuous;  // As the promiscuous child is told.
  };
  const Case cases[] = {
      {kOurs, kTestType, true, false, false, false},     {kBroadcast, kTestType, true, true, false, false},
      {kStranger, kTestType, false, false, false, true}, {kGroup, kTestType, false, false, true, true},
      {kOurs, kOtherType, false, false, false, false},
  };
  uint8_t mark = 0;
  for (const Case& each : cases) {
    SCOPED_TRACE(++mark);
    Token first, second;
    ASSERT_OK(Receive(plain, first));
    ASSERT_OK(Receive(promiscuous, second));
    const Frame frame = EthernetFrame(each.to, kPeer, each.type, Payload(mark));
    Put(each.to, each.type, Payload(mark));
    EXPECT_EQ(first.Signalled(), each.plain_takes);
    ASSERT_TRUE(second.Signalled());
    EXPECT_EQ(second.Received(), frame);
    const EFI_MANAGED_NETWORK_RECEIVE_DATA& data = second.Data();
    EXPECT_EQ(data.HeaderLength, 14U);
    EXPECT_EQ(data.DataLength, frame.size() - 14);
    EXPECT_EQ(data.ProtocolType, each.type);
    EXPECT_EQ(data.PacketData, static_cast<const uint8_t*>(data.MediaHeader) + 14);
    EXPECT_EQ(data.SourceAddress, static_cast<const uint8_t*>(data.MediaHeader) + 6);
    EXPECT_EQ(data.BroadcastFlag, each.broadcast);
    EXPECT_EQ(data.MulticastFlag, each.multicast);
    EXPECT_EQ(data.PromiscuousFlag, each.promiscuous);
    if (each.plain_takes) {
      // One copy of the bytes for both.
      EXPECT_EQ(first.Data().MediaHeader, data.MediaHeader);
      first.Recycle();
      EXPECT_EQ(second.Received(), frame);
    }
    second.Recycle();
    ASSERT_OK(plain.Cancel(&plain, nullptr));
    ASSERT_OK(promiscuous.Cancel(&promiscuous, nullptr));
    EXPECT_EQ(machine_.PoolInUse(), pool.value_or(machine_.PoolInUse()));
    pool = machine_.PoolInUse();
  }
}

// Frames wait for a child that has no receive posted, 64 at most, the oldest going first; the next Receive takes
// the oldest that is left. What the wire floods the card with costs no more than that.
TEST_F(ManagedNetwork, AChildQueuesSixtyFourFramesAndTheOldestGo) {
  EFI_MANAGED_NETWORK_PROTOCOL& mnp = NewChild();
  machine_.RunFor(kTick);
  const size_t pool = machine_.PoolInUse();
  for (int mark = 0; mark < 70; ++mark) card_.Put(EthernetFrame(kOurs, kPeer, kTestType, Payload(uint8_t(mark))));
  machine_.RunFor(10 * kTick);
  EXPECT_EQ(card_.Waiting(), 0U);
  {
    std::deque<Token> tokens(65);
    for (Token& token : tokens) ASSERT_OK(Receive(mnp, token));
    for (size_t index = 0; index < 64; ++index) {
      ASSERT_TRUE(tokens[index].Signalled()) << index;
      EXPECT_EQ(tokens[index].Received(), EthernetFrame(kOurs, kPeer, kTestType, Payload(uint8_t(index + 6))));
      tokens[index].Recycle();
    }
    EXPECT_FALSE(tokens[64].Signalled());
    ASSERT_OK(mnp.Cancel(&mnp, &tokens[64].token));
    EXPECT_EQ(tokens[64].token.Status, EFI_ABORTED);
    EXPECT_EQ(mnp.Cancel(&mnp, &tokens[64].token), EFI_NOT_FOUND);
  }

  for (int round = 0; round < 40; ++round) {
    for (int mark = 0; mark < 250; ++mark) card_.Put(EthernetFrame(kBroadcast, kPeer, kTestType, Payload(7, 1500)));
    machine_.RunFor(5 * kTick);
  }
  Destroy(mnp);
  EXPECT_LE(machine_.PoolInUse(), pool);
}

// What a hostile wire sends: frames cut inside their header or with nothing behind it, frames larger than any the
// interface carries, and tagged ones that no child asked for. Each is dropped or delivered as far as it goes, and
// afterwards a frame still comes through and the pool is as before.
TEST_F(ManagedNetwork, HostileFramesLeaveItWorking) {
  EFI_MANAGED_NETWORK_PROTOCOL& mnp = NewChild();
  const auto echo = [&] {
    Token token;
    ASSERT_OK(Receive(mnp, token));
    Put(kOurs, kTestType, Payload(0x77));
    ASSERT_TRUE(token.Signalled());
    EXPECT_EQ(token.Received(), EthernetFrame(kOurs, kPeer, kTestType, Payload(0x77)));
    token.Recycle();
  };
  echo();
  const size_t pool = machine_.PoolInUse();
  const Frame header = EthernetFrame(kOurs, kPeer, kTestType, {});
  Frame tagged = EthernetFrame(kOurs, kPeer, kEtherTypeVlan, Payload(0, 4));
  tagged.insert(tagged.end(), {0x88, 0xB5});
  struct Case {
    const char* what;
    Frame frame;
    std::optional<size_t> delivered;  // The data length that the child is given.
  };
  const Case cases[] = {
      {"nothing", {}, std::nullopt},
      {"half an address", Frame(header.begin(), header.begin() + 3), std::nullopt},
      {"no type", Frame(header.begin(), header.begin() + 13), std::nullopt},
      {"a header alone", header, 0},
      {"a giant", EthernetFrame(kOurs, kPeer, kTestType, Payload(1, 9000)), 1504},
      {"a tag", tagged, std::nullopt},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    {
      Token token;
      ASSERT_OK(Receive(mnp, token));
      card_.Put(each.frame);
      machine_.RunFor(kTick);
      EXPECT_EQ(token.Signalled(), each.delivered.has_value());
      if (each.delivered) {
        EXPECT_EQ(token.Data().DataLength, *each.delivered);
        token.Recycle();
      } else {
        ASSERT_OK(mnp.Cancel(&mnp, &token.token));
      }
    }
    echo();
    EXPECT_EQ(machine_.PoolInUse(), pool);
  }
}

// Whichever allocation fails, a frame is delivered or dropped whole, nothing leaks, and the next one comes through.
TEST_F(ManagedNetwork, FailedAllocationsLoseOnlyTheirFrame) {
  EFI_MANAGED_NETWORK_PROTOCOL& mnp = NewChild();
  EFI_MAC_ADDRESS to = Mac(kPeer);
  Token token, sending;
  Outgoing outgoing({Payload(4)});
  outgoing.Data().DestinationAddress = &to;
  const auto exchange = [&] {
    Ignore(token.Signalled());  // From the cancel of the round before.
    if (Receive(mnp, token) != EFI_SUCCESS) return;
    Put(kOurs, kTestType, Payload(3));
    if (token.Signalled()) {
      EXPECT_OK(token.token.Status);
      token.Recycle();
    } else {
      EXPECT_OK(mnp.Cancel(&mnp, &token.token));
    }
    const EFI_STATUS sent = Transmit(mnp, sending, outgoing);
    EXPECT_TRUE(sent == EFI_SUCCESS || sent == EFI_OUT_OF_RESOURCES) << testing::PrintToString(sent);
  };
  exchange();
  const size_t pool = machine_.PoolInUse();
  machine_.FailEachAllocation(exchange);
  EXPECT_EQ(machine_.PoolInUse(), pool);
  ASSERT_OK(Receive(mnp, token));
  Put(kOurs, kTestType, Payload(5));
  ASSERT_TRUE(token.Signalled());
  token.Recycle();
}

// Frames to the station's own address come back to its receivers and never reach the wire; a group's do not.
TEST_F(ManagedNetwork, FramesToTheStationComeBack) {
  EFI_MANAGED_NETWORK_CONFIG_DATA config = kUnicastAndBroadcast;
  config.EnableMulticastReceive = true;
  EFI_MANAGED_NETWORK_PROTOCOL& sender = NewChild(config);
  EFI_MANAGED_NETWORK_PROTOCOL& receiver = NewChild(config);
  const EFI_MAC_ADDRESS group = Mac(kGroup);
  ASSERT_OK(receiver.Groups(&receiver, true, &group));
  Token received, sent;
  ASSERT_OK(Receive(receiver, received));
  EFI_MAC_ADDRESS to = Mac(kOurs);
  Outgoing outgoing({Payload(5)});
  outgoing.Data().DestinationAddress = &to;
  ASSERT_OK(Transmit(sender, sent, outgoing));
  EXPECT_TRUE(sent.Signalled());
  ASSERT_TRUE(received.Signalled());
  EXPECT_EQ(received.Received(), EthernetFrame(kOurs, kOurs, kTestType, Payload(5)));
  received.Recycle();
  EXPECT_TRUE(card_.TakeSent().empty());

  ASSERT_OK(Receive(receiver, received));
  to = group;
  ASSERT_OK(Transmit(sender, sent, outgoing));
  EXPECT_FALSE(received.Signalled());
  EXPECT_EQ(card_.TakeSent().size(), 1U);
  ASSERT_OK(receiver.Cancel(&receiver, nullptr));
}

// Groups are each child's: the card hears the union, or every group once there are more than it filters, and a
// child takes only the groups that it joined.
TEST_F(ManagedNetwork, GroupsAreJoinedAndLeftForEachChild) {
  EFI_MANAGED_NETWORK_CONFIG_DATA config = kUnicastAndBroadcast;
  config.EnableMulticastReceive = true;
  EFI_MANAGED_NETWORK_PROTOCOL& first = NewChild(config);
  EFI_MANAGED_NETWORK_PROTOCOL& second = NewChild(config);
  EFI_MANAGED_NETWORK_PROTOCOL& deaf = NewChild();
  const EFI_MAC_ADDRESS group = Mac(kGroup), unicast = Mac(kPeer);
  EXPECT_EQ(first.Groups(&first, true, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(first.Groups(&first, true, &unicast), EFI_INVALID_PARAMETER);
  EXPECT_EQ(deaf.Groups(&deaf, true, &group), EFI_NOT_STARTED);
  EXPECT_EQ(first.Groups(&first, false, &group), EFI_NOT_FOUND);
  ASSERT_OK(first.Groups(&first, true, &group));
  EXPECT_EQ(first.Groups(&first, true, &group), EFI_ALREADY_STARTED);
  EXPECT_EQ(snp_->Mode->MCastFilterCount, 1U);
  EXPECT_NE(snp_->Mode->ReceiveFilterSetting & EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST, 0U);

  Token one, two;
  ASSERT_OK(Receive(first, one));
  ASSERT_OK(Receive(second, two));
  Put(kGroup, kTestType, Payload(1));
  ASSERT_TRUE(one.Signalled());
  one.Recycle();
  EXPECT_FALSE(two.Signalled());
  ASSERT_OK(second.Cancel(&second, nullptr));

  for (uint8_t index = 0; index < 17; ++index) {
    EFI_MAC_ADDRESS more = group;
    more.Addr[5] = static_cast<uint8_t>(0x10 + index);
    ASSERT_OK(second.Groups(&second, true, &more));
  }
  EXPECT_NE(snp_->Mode->ReceiveFilterSetting & EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST, 0U);
  ASSERT_OK(second.Groups(&second, false, nullptr));
  EXPECT_EQ(snp_->Mode->ReceiveFilterSetting & EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST, 0U);
  EXPECT_EQ(snp_->Mode->MCastFilterCount, 1U);
  ASSERT_OK(first.Groups(&first, false, &group));
  EXPECT_EQ(snp_->Mode->MCastFilterCount, 0U);

  EFI_IP_ADDRESS ip{};
  EFI_MAC_ADDRESS mac{};
  ip.v4 = {{239, 129, 2, 3}};
  ASSERT_OK(first.McastIpToMac(&first, false, &ip, &mac));
  EXPECT_TRUE(std::ranges::equal(std::span(mac.Addr).first(6), Frame{0x01, 0x00, 0x5E, 0x01, 0x02, 0x03}));
  ip.v6 = {{0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0x12, 0x34, 0x56}};
  ASSERT_OK(first.McastIpToMac(&first, true, &ip, &mac));
  EXPECT_TRUE(std::ranges::equal(std::span(mac.Addr).first(6), Frame{0x33, 0x33, 0xFF, 0x12, 0x34, 0x56}));
  ip.v4 = {{10, 0, 2, 2}};
  EXPECT_EQ(first.McastIpToMac(&first, false, &ip, &mac), EFI_INVALID_PARAMETER);
}

// A child's data stays valid after the child is gone, and recycling it then frees it.
TEST_F(ManagedNetwork, DataOutlivesItsChild) {
  {
    Token warm;
    ASSERT_OK(Receive(NewChild(), warm));
    Put(kOurs, kTestType, Payload(8));
    ASSERT_TRUE(warm.Signalled());
    warm.Recycle();
    Destroy(*Must(ProtocolOn<EFI_MANAGED_NETWORK_PROTOCOL>(children_.back())));
  }
  Token one, two;
  const size_t pool = machine_.PoolInUse();
  EFI_MANAGED_NETWORK_PROTOCOL& first = NewChild();
  EFI_MANAGED_NETWORK_PROTOCOL& second = NewChild();
  ASSERT_OK(Receive(first, one));
  ASSERT_OK(Receive(second, two));
  Put(kOurs, kTestType, Payload(9));
  Put(kOurs, kTestType, Payload(10));  // Waits in both queues.
  ASSERT_TRUE(one.Signalled());
  ASSERT_TRUE(two.Signalled());
  Destroy(first);
  EXPECT_EQ(one.Received(), EthernetFrame(kOurs, kPeer, kTestType, Payload(9)));
  one.Recycle();
  Destroy(second);
  two.Recycle();
  EXPECT_EQ(machine_.PoolInUse(), pool);
}

// The poll runs each tick, and after signalling a token the service runs the deferred calls that its notification
// queued, as the network drivers' notifications only queue.
TEST_F(ManagedNetwork, TokensSignalledByThePollRunTheirDeferredCalls) {
  EFI_MANAGED_NETWORK_PROTOCOL& mnp = NewChild();
  auto* deferred = Must(LocateProtocol<DeferredCallProtocol>());
  struct Context {
    DeferredCallProtocol* deferred;
    int ran = 0;
  } context{deferred};
  const auto queue = [](EFI_EVENT, void* argument) {
    auto& queued = *static_cast<Context*>(argument);
    Ignore(queued.deferred->Queue(
        queued.deferred, TPL_CALLBACK, [](void* inner) { ++static_cast<Context*>(inner)->ran; }, argument));
  };
  EFI_EVENT event = nullptr;
  ASSERT_OK(BootServices().CreateEvent(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, queue, &context, &event));
  EFI_MANAGED_NETWORK_COMPLETION_TOKEN token{.Event = event};
  ASSERT_OK(mnp.Receive(&mnp, &token));
  card_.Put(EthernetFrame(kOurs, kPeer, kTestType, Payload(1)));
  machine_.RunFor(kTick);
  EXPECT_EQ(context.ran, 1);
  ASSERT_OK(BootServices().SignalEvent(token.Packet.RxData->RecycleEvent));

  ASSERT_OK(mnp.Receive(&mnp, &token));
  EXPECT_EQ(mnp.Poll(&mnp), EFI_NOT_READY);
  card_.Put(EthernetFrame(kOurs, kPeer, kTestType, Payload(2)));
  {
    const RaisedTpl raised(TPL_CALLBACK);  // The tick cannot come first.
    EXPECT_OK(mnp.Poll(&mnp));
    EXPECT_EQ(context.ran, 2);
  }
  ASSERT_OK(BootServices().SignalEvent(token.Packet.RxData->RecycleEvent));
  ASSERT_OK(BootServices().CloseEvent(event));
}

// A program may take the interface through its states under the service, as the shell's media check does, and
// restore its filters; the service goes on receiving and sending.
TEST_F(ManagedNetwork, CyclingTheInterfaceUnderTheServiceLeavesItWorking) {
  EFI_MANAGED_NETWORK_PROTOCOL& mnp = NewChild();
  const uint32_t filters = snp_->Mode->ReceiveFilterSetting;
  ASSERT_OK(snp_->Shutdown(snp_));
  ASSERT_OK(snp_->Stop(snp_));
  machine_.RunFor(3 * kTick);
  ASSERT_OK(snp_->Start(snp_));
  ASSERT_OK(snp_->Initialize(snp_, 0, 0));
  ASSERT_OK(snp_->ReceiveFilters(snp_, filters, snp_->Mode->ReceiveFilterMask & ~filters, true, 0, nullptr));
  Token token;
  ASSERT_OK(Receive(mnp, token));
  Put(kOurs, kTestType, Payload(3));
  ASSERT_TRUE(token.Signalled());
  token.Recycle();
  EFI_MAC_ADDRESS to = Mac(kPeer);
  Outgoing outgoing({Payload(4)});
  outgoing.Data().DestinationAddress = &to;
  ASSERT_OK(Transmit(mnp, token, outgoing));
  EXPECT_EQ(card_.TakeSent().size(), 1U);
}

// Sending faster than the card gives buffers back waits for it; nothing is lost.
TEST_F(ManagedNetwork, ABurstOfFramesAllLeave) {
  EFI_MANAGED_NETWORK_PROTOCOL& mnp = NewChild();
  EFI_MAC_ADDRESS to = Mac(kPeer);
  Outgoing outgoing({Payload(6, 1480)});
  outgoing.Data().DestinationAddress = &to;
  Token token;
  for (int frame = 0; frame < 200; ++frame) ASSERT_OK(Transmit(mnp, token, outgoing));
  EXPECT_EQ(card_.TakeSent().size(), 200U);
}

}  // namespace
}  // namespace lumvo::firmware_core::network::managed_network
