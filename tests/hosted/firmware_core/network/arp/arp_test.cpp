// ARP over the managed network and the virtio card on the test's wire: resolving with and without an event, retries
// and their failure, answering for our own addresses, cancelling, ageing, and the limits that a hostile wire meets.
#include "firmware_core/network/arp/arp.h"

#include <deque>

#include "base/memory/byte_writer.h"
#include "base/net/link_headers.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "base/services/task_priority.h"
#include "firmware_core/devices/virtio/network.h"
#include "firmware_core/network/deferred_calls/deferred_calls.h"
#include "tests/support/check.h"
#include "tests/support/hosted/fake_network.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/arp.h"
#include "uefi/protocol/managed_network.h"
#include "uefi/protocol/service_binding.h"
#include "uefi/protocol/simple_network.h"

namespace lumvo::firmware_core::network::arp {
namespace {

using tests::EthernetFrame;
using tests::FakeNetworkCard;
using tests::Frame;
using tests::Machine;
using tests::Must;

constexpr EFI_GUID kServiceBinding = EFI_ARP_PROTOCOL::kServiceBindingGuid;
constexpr EthernetAddress kOurs = FakeNetworkCard::kMac;
constexpr EthernetAddress kPeer = {0x52, 0x55, 0xC0, 0x00, 0x02, 0x01};
constexpr EthernetAddress kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint32_t kStation = 0xC0000205;  // 192.0.2.5
constexpr uint32_t kOtherStation = 0xC0000206;
constexpr uint32_t kPeerAddress = 0xC0000201;
constexpr uint32_t kSilent = 0xC0000263;
constexpr uint64_t kTick = Milliseconds(10);

using Ipv4 = std::array<uint8_t, 4>;

Ipv4 Address(uint32_t value) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value)};
}

Frame ArpFrame(const EthernetAddress& to, const ArpPacket& packet) {
  std::array<uint8_t, ArpPacket::kSize> bytes{};
  ByteWriter writer{MutableBytes(bytes)};
  EXPECT_OK(packet.Write(writer));
  return EthernetFrame(to, packet.sender_hardware, kEtherTypeArp, Bytes(bytes));
}

// The ARP packets among the frames, in order.
std::vector<ArpPacket> ArpPackets(const std::vector<Frame>& frames,
                                  std::vector<EthernetAddress>* destinations = nullptr) {
  std::vector<ArpPacket> packets;
  for (const Frame& frame : frames) {
    ByteReader reader{Bytes(frame)};
    const auto header = EthernetHeader::Parse(reader);
    if (!header || header->ether_type != kEtherTypeArp) continue;
    packets.push_back(Must(ArpPacket::Parse(reader)));
    if (destinations != nullptr) destinations->push_back(header->destination);
  }
  return packets;
}

// A resolution in flight: the event the service signals and the buffer it writes.
struct Resolution {
  Resolution() = default;
  Resolution(const Resolution&) = delete;

  bool Signalled() const { return event.Check(); }
  EthernetAddress Mac() const {
    EthernetAddress mac{};
    std::copy_n(buffer.Addr, mac.size(), mac.begin());
    return mac;
  }

  Event event = Must(Event::Create());
  EFI_MAC_ADDRESS buffer{};
};

class Arp : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(deferred_calls::Install(ImageHandle()));
    ASSERT_OK(devices::virtio::InstallNetworkDriver(ImageHandle()));
    ASSERT_OK(BootServices().ConnectController(card_.Handle(), nullptr, nullptr, true));
    nic_ = Must(HandlesWith(kServiceBinding))[0];
    binding_ = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(Must(ProtocolOn(nic_, kServiceBinding)));
  }

  void TearDown() override {
    for (const EFI_HANDLE child : children_) Ignore(binding_->DestroyChild(binding_, child));
  }

  EFI_ARP_PROTOCOL& NewChild(std::optional<uint32_t> station = kStation, uint32_t retries = 0) {
    EFI_HANDLE child = nullptr;
    EXPECT_OK(binding_->CreateChild(binding_, &child));
    children_.push_back(child);
    auto& arp = *Must(ProtocolOn<EFI_ARP_PROTOCOL>(child));
    if (station) EXPECT_OK(Configure(arp, *station, retries));
    return arp;
  }

  static EFI_STATUS Configure(EFI_ARP_PROTOCOL& arp, uint32_t station, uint32_t retries = 0) {
    Ipv4 address = Address(station);
    const EFI_ARP_CONFIG_DATA config{
        .SwAddressType = kEtherTypeIpv4, .SwAddressLength = 4, .StationAddress = address.data(), .RetryCount = retries};
    return arp.Configure(&arp, &config);
  }

  static EFI_STATUS Request(EFI_ARP_PROTOCOL& arp, uint32_t target, Resolution& resolution, bool with_event = true) {
    Ipv4 address = Address(target);
    return arp.Request(&arp, address.data(), with_event ? resolution.event.Get() : nullptr, &resolution.buffer);
  }

  static EFI_STATUS Cancel(EFI_ARP_PROTOCOL& arp, uint32_t target, const Resolution& resolution) {
    Ipv4 address = Address(target);
    return arp.Cancel(&arp, address.data(), resolution.event.Get());
  }

  // Whether the cache answers for the address at once.
  static bool Cached(EFI_ARP_PROTOCOL& arp, uint32_t target) {
    Resolution lookup;
    return Request(arp, target, lookup, false) == EFI_SUCCESS;
  }

  void Put(const Frame& frame) {
    card_.Put(frame);
    machine_.RunFor(kTick);
  }

  Frame ReplyFrom(const EthernetAddress& mac, uint32_t address, uint32_t to = kStation) const {
    return ArpFrame(kOurs, {.operation = ArpPacket::kReply,
                            .sender_hardware = mac,
                            .sender_protocol = address,
                            .target_hardware = kOurs,
                            .target_protocol = to});
  }

  Machine machine_;
  FakeNetworkCard card_;
  EFI_HANDLE nic_ = nullptr;
  EFI_SERVICE_BINDING_PROTOCOL* binding_ = nullptr;
  std::vector<EFI_HANDLE> children_;
};

TEST_F(Arp, ConfigureTakesOneIpv4StationAddress) {
  EFI_ARP_PROTOCOL& arp = NewChild(std::nullopt);
  Resolution resolution;
  EXPECT_EQ(Request(arp, kPeerAddress, resolution), EFI_NOT_STARTED);
  EXPECT_EQ(Cancel(arp, kPeerAddress, resolution), EFI_NOT_STARTED);
  Ipv4 station = Address(kStation);
  struct Case {
    uint16_t type;
    uint8_t length;
    void* address;
  };
  for (const Case& each : {Case{kEtherTypeIpv6, 4, station.data()}, Case{kEtherTypeIpv4, 16, station.data()},
                           Case{kEtherTypeIpv4, 4, nullptr}, Case{kEtherTypeIpv4, 0, station.data()}}) {
    const EFI_ARP_CONFIG_DATA config{
        .SwAddressType = each.type, .SwAddressLength = each.length, .StationAddress = each.address};
    EXPECT_EQ(arp.Configure(&arp, &config), EFI_INVALID_PARAMETER);
  }
  ASSERT_OK(Configure(arp, kStation));
  ASSERT_OK(Configure(arp, kStation, 5));
  EXPECT_EQ(Configure(arp, kOtherStation), EFI_ACCESS_DENIED);
  ASSERT_OK(arp.Configure(&arp, nullptr));
  ASSERT_OK(Configure(arp, kOtherStation));

  EXPECT_EQ(arp.Add(&arp, false, station.data(), resolution.buffer.Addr, 0, false), EFI_UNSUPPORTED);
  uint32_t length = 0, count = 0;
  EFI_ARP_FIND_DATA* entries = nullptr;
  EXPECT_EQ(arp.Find(&arp, true, station.data(), &length, &count, &entries, false), EFI_UNSUPPORTED);
  EXPECT_EQ(arp.Delete(&arp, true, station.data()), EFI_UNSUPPORTED);
  EXPECT_EQ(arp.Flush(&arp), EFI_UNSUPPORTED);
}

// Without an event Request only looks; with one it asks the wire, and the answer fills the buffer, signals the event
// and is kept, so that the next look finds it.
TEST_F(Arp, RequestAsksTheWireAndKeepsTheAnswer) {
  EFI_ARP_PROTOCOL& arp = NewChild();
  machine_.RunFor(kTick);
  Ignore(card_.TakeSent());
  Resolution resolution;
  EXPECT_EQ(Request(arp, kPeerAddress, resolution, false), EFI_NOT_READY);
  machine_.RunFor(Seconds(2));
  EXPECT_TRUE(card_.TakeSent().empty());

  EXPECT_EQ(Request(arp, kPeerAddress, resolution), EFI_NOT_READY);
  std::vector<EthernetAddress> destinations;
  const auto asked = ArpPackets(card_.TakeSent(), &destinations);
  ASSERT_EQ(asked.size(), 1U);
  EXPECT_EQ(destinations[0], kBroadcast);
  EXPECT_EQ(asked[0].operation, ArpPacket::kRequest);
  EXPECT_EQ(asked[0].sender_hardware, kOurs);
  EXPECT_EQ(asked[0].sender_protocol, kStation);
  EXPECT_EQ(asked[0].target_protocol, kPeerAddress);

  Resolution second;
  EXPECT_EQ(Request(arp, kPeerAddress, second), EFI_NOT_READY);
  EXPECT_TRUE(card_.TakeSent().empty());  // One request for both.
  Put(ReplyFrom(kPeer, kPeerAddress));
  ASSERT_TRUE(resolution.Signalled());
  ASSERT_TRUE(second.Signalled());
  EXPECT_EQ(resolution.Mac(), kPeer);
  EXPECT_EQ(second.Mac(), kPeer);

  Resolution known;
  ASSERT_OK(Request(arp, kPeerAddress, known));
  EXPECT_EQ(known.Mac(), kPeer);
  EXPECT_TRUE(known.Signalled());
  EXPECT_TRUE(card_.TakeSent().empty());
}

// A file system above a network disk reads at TPL_CALLBACK, where no event of that priority runs, and its channel
// polls the card through a managed-network child of its own: the answer still resolves the address, and a request
// for our address met on the way is answered.
TEST_F(Arp, AnswersReachACallerThatPollsAtCallbackPriority) {
  EFI_ARP_PROTOCOL& arp = NewChild();
  auto& network_binding = *static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(
      Must(ProtocolOn(nic_, EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid)));
  EFI_HANDLE poller = nullptr;
  ASSERT_OK(network_binding.CreateChild(&network_binding, &poller));
  auto& network = *Must(ProtocolOn<EFI_MANAGED_NETWORK_PROTOCOL>(poller));
  const EFI_MANAGED_NETWORK_CONFIG_DATA ipv4_frames{
      .ProtocolTypeFilter = kEtherTypeIpv4, .EnableUnicastReceive = true, .EnableBroadcastReceive = true};
  ASSERT_OK(network.Configure(&network, &ipv4_frames));
  machine_.RunFor(kTick);
  Ignore(card_.TakeSent());

  Resolution resolution;
  {
    const RaisedTpl reading(TPL_CALLBACK);
    EXPECT_EQ(Request(arp, kPeerAddress, resolution), EFI_NOT_READY);
    ASSERT_EQ(ArpPackets(card_.TakeSent()).size(), 1U);
    card_.Put(ArpFrame(kBroadcast, {.operation = ArpPacket::kRequest,
                                    .sender_hardware = kPeer,
                                    .sender_protocol = kPeerAddress,
                                    .target_protocol = kStation}));
    card_.Put(ReplyFrom(kPeer, kPeerAddress));
    for (int polls = 0; polls < 4; ++polls) Ignore(network.Poll(&network));
    EXPECT_TRUE(resolution.Signalled());
    EXPECT_EQ(resolution.Mac(), kPeer);
    const auto answered = ArpPackets(card_.TakeSent());
    ASSERT_EQ(answered.size(), 1U);
    EXPECT_EQ(answered[0].operation, ArpPacket::kReply);
  }
  ASSERT_OK(network.Configure(&network, nullptr));
  ASSERT_OK(network_binding.DestroyChild(&network_binding, poller));
}

// The station's own addresses, those of its other children, and the broadcast answer at once.
TEST_F(Arp, OwnAddressesAndTheBroadcastAnswerAtOnce) {
  EFI_ARP_PROTOCOL& arp = NewChild();
  NewChild(kOtherStation);
  for (const uint32_t own : {kStation, kOtherStation}) {
    Resolution resolution;
    ASSERT_OK(Request(arp, own, resolution, false));
    EXPECT_EQ(resolution.Mac(), kOurs);
  }
  Resolution broadcast;
  ASSERT_OK(Request(arp, 0xFFFFFFFF, broadcast, false));
  EXPECT_EQ(broadcast.Mac(), kBroadcast);
  Resolution unnamed;
  ASSERT_OK(arp.Request(&arp, nullptr, nullptr, &unnamed.buffer));
  EXPECT_EQ(unnamed.Mac(), kBroadcast);
  EXPECT_EQ(arp.Request(&arp, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_TRUE(ArpPackets(card_.TakeSent()).empty());
}

// A silent address is asked for three times a second apart by default, or as often as the child says; then the
// waiters learn of the failure from a zero address.
TEST_F(Arp, ASilentAddressFailsAfterItsRetries) {
  struct Case {
    uint32_t retries;
    size_t requests;
  };
  for (const Case& each : {Case{0, 3}, Case{4, 5}}) {
    SCOPED_TRACE(each.retries);
    EFI_ARP_PROTOCOL& arp = NewChild(kStation, each.retries);
    machine_.RunFor(kTick);
    Ignore(card_.TakeSent());
    Resolution resolution;
    resolution.buffer.Addr[0] = 0xAA;
    EXPECT_EQ(Request(arp, kSilent, resolution), EFI_NOT_READY);
    for (size_t second = 1; second < each.requests; ++second) {
      machine_.RunFor(Seconds(1));
      EXPECT_FALSE(resolution.Signalled());
    }
    EXPECT_EQ(ArpPackets(card_.TakeSent()).size(), each.requests);
    machine_.RunFor(Seconds(1) + Milliseconds(100));
    ASSERT_TRUE(resolution.Signalled());
    EXPECT_EQ(resolution.Mac(), EthernetAddress{});
    EXPECT_TRUE(card_.TakeSent().empty());
    ASSERT_OK(binding_->DestroyChild(binding_, children_.back()));
    children_.pop_back();
  }
}

// Requests for a station address are answered to the asker, who is remembered; others are not answered.
TEST_F(Arp, RequestsForOurAddressesAreAnswered) {
  EFI_ARP_PROTOCOL& arp = NewChild();
  machine_.RunFor(kTick);
  Ignore(card_.TakeSent());
  Put(ArpFrame(kBroadcast, {.sender_hardware = kPeer, .sender_protocol = kPeerAddress, .target_protocol = kStation}));
  std::vector<EthernetAddress> destinations;
  const auto answers = ArpPackets(card_.TakeSent(), &destinations);
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(destinations[0], kPeer);
  EXPECT_EQ(answers[0].operation, ArpPacket::kReply);
  EXPECT_EQ(answers[0].sender_hardware, kOurs);
  EXPECT_EQ(answers[0].sender_protocol, kStation);
  EXPECT_EQ(answers[0].target_hardware, kPeer);
  EXPECT_EQ(answers[0].target_protocol, kPeerAddress);
  EXPECT_TRUE(Cached(arp, kPeerAddress));

  Put(ArpFrame(kBroadcast, {.sender_hardware = kPeer, .sender_protocol = kPeerAddress, .target_protocol = kSilent}));
  // A probe, from no address yet, is answered and teaches nothing.
  Put(ArpFrame(kBroadcast, {.sender_hardware = kPeer, .sender_protocol = 0, .target_protocol = kStation}));
  EXPECT_EQ(ArpPackets(card_.TakeSent()).size(), 1U);
  EXPECT_FALSE(Cached(arp, 0));
}

// Cancel names a request by its address and event, or takes all of the child's; each is signalled.
TEST_F(Arp, CancelSignalsTheRequests) {
  EFI_ARP_PROTOCOL& arp = NewChild();
  EFI_ARP_PROTOCOL& other = NewChild(kOtherStation);
  Resolution first, second, theirs;
  EXPECT_EQ(Request(arp, kPeerAddress, first), EFI_NOT_READY);
  EXPECT_EQ(Request(arp, kSilent, second), EFI_NOT_READY);
  EXPECT_EQ(Request(other, kSilent, theirs), EFI_NOT_READY);
  Ipv4 address = Address(kPeerAddress);
  EXPECT_EQ(arp.Cancel(&arp, address.data(), nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(arp.Cancel(&arp, nullptr, first.event.Get()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Cancel(arp, kSilent, first), EFI_NOT_FOUND);
  ASSERT_OK(Cancel(arp, kPeerAddress, first));
  EXPECT_TRUE(first.Signalled());
  EXPECT_EQ(Cancel(arp, kPeerAddress, first), EFI_NOT_FOUND);
  ASSERT_OK(arp.Cancel(&arp, nullptr, nullptr));
  EXPECT_TRUE(second.Signalled());
  EXPECT_FALSE(theirs.Signalled());
  EXPECT_EQ(arp.Cancel(&arp, nullptr, nullptr), EFI_NOT_FOUND);
  // The reply that comes after is no longer anyone's.
  Put(ReplyFrom(kPeer, kPeerAddress));
  EXPECT_FALSE(first.Signalled());
  ASSERT_OK(other.Cancel(&other, nullptr, nullptr));
}

// Entries live 120 s unless the child says otherwise; then the address must be asked for again.
TEST_F(Arp, EntriesAge) {
  EFI_ARP_PROTOCOL& arp = NewChild();
  Resolution resolution;
  EXPECT_EQ(Request(arp, kPeerAddress, resolution), EFI_NOT_READY);
  Put(ReplyFrom(kPeer, kPeerAddress));
  machine_.RunFor(Seconds(119));
  EXPECT_TRUE(Cached(arp, kPeerAddress));
  machine_.RunFor(Seconds(1) + Milliseconds(200));
  EXPECT_FALSE(Cached(arp, kPeerAddress));
}

// Hostile peers: a flood of replies to us from ever new senders keeps only the newest 64, and unasked replies for
// others teach nothing; the pool stays bounded and is back once the service has gone.
TEST_F(Arp, FloodsOfRepliesKeepTheNewestSixtyFour) {
  const size_t pool = machine_.PoolInUse();
  {
    EFI_ARP_PROTOCOL& arp = NewChild();
    EthernetAddress mac = kPeer;
    for (uint32_t sender = 0; sender < 1000; ++sender) {
      mac[5] = static_cast<uint8_t>(sender);
      card_.Put(ReplyFrom(mac, 0xC6336400 + sender));
      // No faster than a poll of the managed network takes frames, so that the card drops none.
      if (sender % 25 == 0) machine_.RunFor(kTick);
    }
    machine_.RunFor(kTick);
    const size_t flooded = machine_.PoolInUse();
    EXPECT_TRUE(Cached(arp, 0xC6336400 + 999));
    EXPECT_TRUE(Cached(arp, 0xC6336400 + 936));
    EXPECT_FALSE(Cached(arp, 0xC6336400 + 935));
    EXPECT_FALSE(Cached(arp, 0xC6336400));

    for (uint32_t sender = 0; sender < 200; ++sender) card_.Put(ReplyFrom(kPeer, 0xC6336800 + sender, kSilent));
    machine_.RunFor(10 * kTick);  // Enough polls to take them all.
    EXPECT_FALSE(Cached(arp, 0xC6336800));
    EXPECT_EQ(machine_.PoolInUse(), flooded);
    // Nor does a sender that claims a group's address or the broadcast.
    for (const EthernetAddress& group : {kBroadcast, EthernetAddress{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01}}) {
      Put(ReplyFrom(group, kPeerAddress));
      EXPECT_FALSE(Cached(arp, kPeerAddress));
    }
    // Cut and padded packets are read as far as they go.
    Frame cut = ReplyFrom(kPeer, kPeerAddress);
    cut.resize(14 + 27);
    Put(cut);
    EXPECT_FALSE(Cached(arp, kPeerAddress));
    Frame padded = ReplyFrom(kPeer, kPeerAddress);
    padded.resize(60);
    Put(padded);
    EXPECT_TRUE(Cached(arp, kPeerAddress));
  }
  ASSERT_OK(BootServices().DisconnectController(card_.Handle(), nullptr, nullptr));
  children_.clear();
  ASSERT_OK(BootServices().ConnectController(card_.Handle(), nullptr, nullptr, true));
  EXPECT_EQ(machine_.PoolInUse(), pool);
}

// At most 16 addresses are resolved at once and 32 wait for each; beyond that the oldest is told it failed.
TEST_F(Arp, PendingRequestsAreBounded) {
  EFI_ARP_PROTOCOL& arp = NewChild();
  std::deque<Resolution> addresses(17);
  for (size_t index = 0; index < addresses.size(); ++index) {
    EXPECT_EQ(Request(arp, kSilent + static_cast<uint32_t>(index), addresses[index]), EFI_NOT_READY);
  }
  ASSERT_TRUE(addresses[0].Signalled());
  EXPECT_EQ(addresses[0].Mac(), EthernetAddress{});
  EXPECT_FALSE(addresses[1].Signalled());
  ASSERT_OK(arp.Cancel(&arp, nullptr, nullptr));

  std::deque<Resolution> waiters(33);
  for (Resolution& waiter : waiters) EXPECT_EQ(Request(arp, kPeerAddress, waiter), EFI_NOT_READY);
  EXPECT_TRUE(waiters[0].Signalled());
  EXPECT_FALSE(waiters[1].Signalled());
  Put(ReplyFrom(kPeer, kPeerAddress));
  for (size_t index = 1; index < waiters.size(); ++index) {
    ASSERT_TRUE(waiters[index].Signalled()) << index;
    EXPECT_EQ(waiters[index].Mac(), kPeer);
  }
}

// Whichever allocation fails, a request is resolved or refused whole, and nothing leaks.
TEST_F(Arp, FailedAllocationsLoseOnlyTheirRequest) {
  EFI_ARP_PROTOCOL& arp = NewChild();
  Resolution resolution;
  uint32_t target = 0xC6336400;
  const auto exchange = [&] {
    Ignore(resolution.Signalled());
    const EFI_STATUS status = Request(arp, ++target, resolution);
    if (status != EFI_NOT_READY) {
      EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);
      return;
    }
    Put(ReplyFrom(kPeer, target));
    if (resolution.Signalled()) {
      EXPECT_EQ(resolution.Mac(), kPeer);
    } else {
      EXPECT_OK(Cancel(arp, target, resolution));
    }
  };
  exchange();
  const size_t pool = machine_.PoolInUse();
  machine_.FailEachAllocation(exchange);
  EXPECT_EQ(machine_.PoolInUse(), pool);
  exchange();
  EXPECT_TRUE(Cached(arp, target));
}

// Stopping the managed network alone takes the ARP service down with it, and connecting the interface again brings
// both back in working order.
TEST_F(Arp, TheServiceFollowsTheManagedNetworkDownAndUp) {
  EFI_ARP_PROTOCOL& arp = NewChild();
  Resolution resolution;
  EXPECT_EQ(Request(arp, kSilent, resolution), EFI_NOT_READY);
  const auto openers = Must(OpenersOf(nic_, EFI_SIMPLE_NETWORK_PROTOCOL::kGuid));
  const auto managed = std::ranges::find_if(openers, [](const EFI_OPEN_PROTOCOL_INFORMATION_ENTRY& entry) {
    return (entry.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0;
  });
  ASSERT_NE(managed, openers.end());
  ASSERT_OK(BootServices().DisconnectController(nic_, managed->AgentHandle, nullptr));
  children_.clear();
  EXPECT_TRUE(resolution.Signalled());
  EXPECT_TRUE(Must(HandlesWith(kServiceBinding)).empty());
  EXPECT_TRUE(Must(HandlesWith(EFI_MANAGED_NETWORK_PROTOCOL::kServiceBindingGuid)).empty());

  ASSERT_OK(BootServices().ConnectController(nic_, nullptr, nullptr, true));
  binding_ = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(Must(ProtocolOn(nic_, kServiceBinding)));
  EFI_ARP_PROTOCOL& again = NewChild();
  Ignore(card_.TakeSent());
  EXPECT_EQ(Request(again, kPeerAddress, resolution), EFI_NOT_READY);
  EXPECT_EQ(ArpPackets(card_.TakeSent()).size(), 1U);
  Put(ReplyFrom(kPeer, kPeerAddress));
  ASSERT_TRUE(resolution.Signalled());
  EXPECT_EQ(resolution.Mac(), kPeer);
}

// A child that goes, or the whole service, takes its requests with it: nothing is signalled afterwards and the pool
// is as before.
TEST_F(Arp, DestroyingTakesTheRequestsAlong) {
  Resolution resolution;
  std::optional<size_t> pool;  // Once the interface has sent, with what it keeps for sending.
  for (int round = 0; round < 2; ++round) {
    EFI_ARP_PROTOCOL& arp = NewChild();
    EXPECT_EQ(Request(arp, kSilent, resolution), EFI_NOT_READY);
    ASSERT_OK(binding_->DestroyChild(binding_, children_.back()));
    children_.clear();
    EXPECT_TRUE(resolution.Signalled());
    machine_.RunFor(Seconds(5));
    EXPECT_FALSE(resolution.Signalled());
    EXPECT_EQ(machine_.PoolInUse(), pool.value_or(machine_.PoolInUse()));
    pool = machine_.PoolInUse();
  }

  EFI_ARP_PROTOCOL& again = NewChild();
  EXPECT_EQ(Request(again, kSilent, resolution), EFI_NOT_READY);
  ASSERT_OK(BootServices().DisconnectController(card_.Handle(), nullptr, nullptr));
  children_.clear();
  EXPECT_TRUE(resolution.Signalled());
  EXPECT_EQ(Must(HandlesWith(kServiceBinding)).size(), 0U);
}

}  // namespace
}  // namespace lumvo::firmware_core::network::arp
