// The IPv6 layer with its own discovery on the test's wire: the link-local address after duplicate address
// detection, manual addresses that another node may take, solicitations answered, resolution of a new neighbor,
// autoconfiguration from a router's advertisement, DHCPv6 as routers ask for it, MLD queries, and the settings kept
// in the card's variable.
#include <gtest/gtest.h>

#include <map>

#include "base/net/address.h"
#include "base/net/checksum.h"
#include "base/services/variable.h"
#include "firmware_core/devices/virtio/network.h"
#include "network/common/settings_variable.h"
#include "network/ipv6/driver.h"
#include "network/ipv6/ipsec.h"
#include "network/ipv6/mld_message.h"
#include "tests/hosted/network/ipv6/nd_support.h"
#include "tests/support/hosted/fake_network.h"
#include "tests/support/hosted/machine.h"
#include "uefi/protocol/ip6.h"
#include "uefi/protocol/ip6_config.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::tests {
namespace {

using namespace network::ipv6;

// The same six bytes in two types: this one for the Ethernet header, the next for the link address
// options of neighbor discovery.
constexpr EthernetAddress kPeerMac = {0x52, 0x55, 0x0A, 0x00, 0x02, 0x02};
constexpr LinkAddress kPeerLink = {0x52, 0x55, 0x0A, 0x00, 0x02, 0x02};
constexpr uint8_t kIcmp = 58;
// Time that the firmware gets to react after a frame, and the step in which the waiting loops
// poll.
constexpr uint64_t kTick = Milliseconds(30);

// Made from the card's address 52:54:00:12:34:56: the 0x02 bit of the first byte is flipped,
// giving 50, and FF FE goes into the middle, which gives 5054:00ff:fe12:3456.
const EFI_IPv6_ADDRESS kOurLinkLocal = Ip6("fe80::5054:ff:fe12:3456");
const EFI_IPv6_ADDRESS kRouter = Ip6("fe80::2");

// Wraps an ICMPv6 message into an IPv6 datagram. The message must come with zeros in its checksum
// field, bytes 2 and 3, because the sum is taken over the whole message before the field is
// filled.
Frame Datagram(const EFI_IPv6_ADDRESS& source, const EFI_IPv6_ADDRESS& destination, uint8_t hop_limit, Frame message) {
  // The pseudo header binds the sum to both addresses and the length, so a message cannot be
  // checksummed before its source and destination are known.
  const uint16_t field = ChecksumField(CombineChecksums(
      ChecksumBlock(message), SumIpv6PseudoHeader(source, destination, kIcmp, static_cast<uint32_t>(message.size()))));
  MemoryMove(MutableBytes(message).subspan(2, 2), BytesOf(field));
  Frame bytes(Ipv6Header::kSize);
  ByteWriter writer(bytes);
  Ipv6Header{.payload_length = static_cast<uint16_t>(message.size()),
             .next_header = kIcmp,
             .hop_limit = hop_limit,
             .source = source,
             .destination = destination}
      .Write(writer);
  return bytes + message;
}

// Puts type, code 0 and a zero checksum before the body; Datagram() fills the checksum in later.
Frame Message(uint8_t type, Frame body) { return Frame{type, 0, 0, 0} + body; }

// The bytes are taken by value, so the caller's frame stays as it was and calls can be nested to
// append several addresses.
Frame WithAddress(Frame bytes, const EFI_IPv6_ADDRESS& address) {
  AppendAddress(bytes, address);
  return bytes;
}

// Most significant byte first, as on the wire: 3600 becomes 00 00 0E 10.
Frame Big32(uint32_t value) {
  return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value)};
}

// A lifetime of 1800 is written as 07 08, and 0 withdraws the router. The two zero words after it
// leave the reachable time and the retransmission timer unspecified.
Frame RouterAdvertisementMessage(uint16_t lifetime, uint8_t flags, const char* prefix, uint8_t prefix_length) {
  Frame body{64, flags, static_cast<uint8_t>(lifetime >> 8), static_cast<uint8_t>(lifetime)};
  body = body + Big32(0) + Big32(0) + LinkOption(kNdSourceLinkAddress, kPeerLink);
  // The length 4 counts units of eight bytes: 4 bytes here, three 32-bit words and the 16-byte
  // prefix make 32. 0xC0 sets the on-link and autonomous flags, without which the prefix would
  // give no address.
  Frame option{kNdPrefixInformation, 4, prefix_length, 0xC0};
  option = WithAddress(option + Big32(3600) + Big32(1800) + Big32(0), Ip6(prefix));
  return Message(kRouterAdvertisementType, body + option);
}

// A frame that the firmware sent, taken apart.
struct Sent {
  // Drops the 14 bytes of Ethernet header and keeps its first six, the destination. The frame must
  // hold at least that and an IPv6 header, which TakeSent() checks before it builds one.
  explicit Sent(const Frame& frame) : bytes(frame.begin() + 14, frame.end()) {
    std::copy_n(frame.begin(), 6, destination_mac.begin());
    ByteReader reader(bytes);
    header = Must(Ipv6Header::Parse(reader));
  }
  // The ICMPv6 message, behind a hop-by-hop header when there is one.
  Bytes Message() const {
    // The result is a view into this object's bytes, so it must not outlive the object. A next
    // header of 0 means hop-by-hop options, which MLD messages carry, and they are skipped so that
    // the type is byte 0 either way.
    const Bytes payload = Bytes(bytes).subspan(Ipv6Header::kSize);
    return header.next_header == 0 ? payload.subspan(sizeof(kMldHopByHopHeader)) : payload;
  }
  uint8_t Type() const { return Message()[0]; }
  bool Is(uint8_t type, const EFI_IPv6_ADDRESS& target) const {
    // The target follows four bytes of ICMPv6 header and four of flags or reserved space, so 8 +
    // 16 = 24 bytes are needed. The size is tested before the subspan, which lets shorter messages
    // such as an echo simply not match.
    return Type() == type && Message().size() >= 24 &&
           BytesEqual(Message().subspan(8, sizeof(target.Addr)), Bytes(target.Addr));
  }

  EthernetAddress destination_mac{};
  Frame bytes;
  Ipv6Header header;
};

class DiscoveryLayer : public testing::Test {
 protected:
  void SetUp() override {
    // The network driver and the IPv6 driver are installed before the card is connected, so that
    // the connect finds both and can build the stack on the card.
    ASSERT_OK(firmware_core::devices::virtio::InstallNetworkDriver(ImageHandle()));
    // As the image's entry does: what its globals remember of an earlier machine's IPsec is gone with it.
    ASSERT_OK(WatchForIp6Ipsec());
    ASSERT_OK(InstallIp6Driver(ImageHandle()));
    // The last argument makes the connect recursive: it goes on to the handles that drivers create
    // below the card, not just the card's own.
    ASSERT_OK(BootServices().ConnectController(card_.Handle(), nullptr, nullptr, true));
    const auto handles = Must(HandlesWith(EFI_IP6_CONFIG_PROTOCOL::kGuid));
    ASSERT_EQ(handles.size(), 1U);
    nic_ = handles[0];
    config_ = Must(ProtocolOn<EFI_IP6_CONFIG_PROTOCOL>(nic_));
  }

  void Put(const Frame& datagram, const EthernetAddress& to = FakeNetworkCard::kMac,
           const EthernetAddress& from = kPeerMac) {
    // Every reaction that a test expects at once must come within this one tick; a TakeSent()
    // right after a Put() then sees it.
    card_.Put(EthernetFrame(to, from, kEtherTypeIpv6, datagram));
    machine_.RunFor(kTick);
  }

  std::vector<Sent> TakeSent() {
    std::vector<Sent> sent;
    // Takes the frames off the card, so each is seen once. Anything shorter than both headers or
    // without the IPv6 EtherType 0x86DD is dropped here.
    for (const Frame& frame : card_.TakeSent()) {
      if (frame.size() >= 14 + Ipv6Header::kSize && frame[12] == 0x86 && frame[13] == 0xDD) sent.emplace_back(frame);
    }
    return sent;
  }

  // Runs until the firmware sends a message of the type about the target, at most the limit.
  std::optional<Sent> WaitFor(uint8_t type, const EFI_IPv6_ADDRESS& target, uint64_t limit = Seconds(5)) {
    for (uint64_t waited = 0; waited < limit; waited += kTick) {
      // Frames of the same batch, before or after the match, are lost with it. A test that needs
      // two messages must not expect to find the second one by another wait if both went out
      // together.
      for (Sent& sent : TakeSent()) {
        if (sent.Is(type, target)) return sent;
      }
      machine_.RunFor(kTick);
    }
    return std::nullopt;
  }

  std::vector<uint8_t> InterfaceInfo() {
    size_t size = 0;
    // Asked with size 0, the protocol refuses and writes the size it needs; the second call then
    // gets a buffer of just that size. Both run without a tick between, so the size still fits.
    EXPECT_STATUS(config_->GetData(config_, Ip6ConfigDataTypeInterfaceInfo, &size, nullptr), EFI_BUFFER_TOO_SMALL);
    std::vector<uint8_t> info(size);
    EXPECT_OK(config_->GetData(config_, Ip6ConfigDataTypeInterfaceInfo, &size, info.data()));
    return info;
  }
  std::vector<EFI_IP6_ADDRESS_INFO> Addresses() {
    const auto info = InterfaceInfo();
    const auto& fixed = *reinterpret_cast<const EFI_IP6_CONFIG_INTERFACE_INFO*>(info.data());
    // The structure holds a pointer and a count, so the entries are copied out while the blob is
    // still held.
    return {fixed.AddressInfo, fixed.AddressInfo + fixed.AddressInfoCount};
  }
  bool Holds(const EFI_IPv6_ADDRESS& address, uint8_t prefix_length) {
    const auto addresses = Addresses();
    return std::ranges::any_of(addresses, [&](const EFI_IP6_ADDRESS_INFO& info) {
      // The prefix length counts as well: the right address with another length is not held.
      return BytesEqual(Bytes(info.Address.Addr), Bytes(address.Addr)) && info.PrefixLength == prefix_length;
    });
  }

  void SetPolicy(EFI_IP6_CONFIG_POLICY policy) {
    ASSERT_OK(config_->SetData(config_, Ip6ConfigDataTypePolicy, sizeof(policy), &policy));
  }

  // Members are built in this order and destroyed in reverse, so the machine is there before the
  // card and still there when the card goes.
  Machine machine_;
  FakeNetworkCard card_;
  EFI_HANDLE nic_ = nullptr;
  EFI_IP6_CONFIG_PROTOCOL* config_ = nullptr;
};

TEST_F(DiscoveryLayer, LinkLocalAddressIsReportedOnlyAfterItsDetection) {
  // Detection has only begun at this point, and an address under test must not be offered to
  // anybody.
  EXPECT_TRUE(Addresses().empty());
  const auto solicitation = WaitFor(kNeighborSolicitationType, kOurLinkLocal);
  ASSERT_TRUE(solicitation.has_value());
  // From nobody yet, to the address's solicited-node group, with no link address.
  EXPECT_TRUE(IsIpv6AddressZero(solicitation->header.source));
  EXPECT_EQ(ToVector(Bytes(solicitation->header.destination.Addr)), ToVector(Bytes(Ip6("ff02::1:ff12:3456").Addr)));
  // Neighbor discovery messages are sent with 255 because a router lowers the value: a receiver
  // that sees 255 knows that the sender is on its own link.
  EXPECT_EQ(solicitation->header.hop_limit, 255);
  EXPECT_EQ(solicitation->Message().size(), NeighborSolicitation::kMinimumSize);
  // The probe alone proves nothing; the address stays hidden until the interval for objections has
  // passed in silence.
  EXPECT_TRUE(Addresses().empty());
  machine_.RunFor(Seconds(2));
  EXPECT_TRUE(Holds(kOurLinkLocal, 64));

  const auto info = InterfaceInfo();
  const auto& fixed = *reinterpret_cast<const EFI_IP6_CONFIG_INTERFACE_INFO*>(info.data());
  EXPECT_EQ(std::u16string(fixed.Name), u"eth0");
  EFI_IP6_CONFIG_POLICY policy{};
  size_t size = sizeof(policy);
  ASSERT_OK(config_->GetData(config_, Ip6ConfigDataTypePolicy, &size, &policy));
  // No test step has set a policy, so this is the default that the layer starts with.
  EXPECT_EQ(policy, Ip6ConfigPolicyManual);
}

TEST_F(DiscoveryLayer, AnswersSolicitationsOnlyForItsOwnAddresses) {
  // Three seconds take the link-local address through its detection, and emptying the card leaves
  // just the answers to what follows.
  machine_.RunFor(Seconds(3));
  TakeSent();
  // Four reserved bytes, the target, and the sender's link address, from which the firmware can
  // answer without a solicitation of its own.
  const Frame solicit = WithAddress(Frame{0, 0, 0, 0}, kOurLinkLocal) + LinkOption(kNdSourceLinkAddress, kPeerLink);
  // The multicast hardware address is 33:33 and the last four bytes of the group, so ff12:3456
  // becomes 33:33:FF:12:34:56.
  Put(Datagram(kRouter, Ip6("ff02::1:ff12:3456"), 255, Message(kNeighborSolicitationType, solicit)),
      {0x33, 0x33, 0xFF, 0x12, 0x34, 0x56});
  auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].Is(kNeighborAdvertisementType, kOurLinkLocal));
  // Equality rather than a bit test: the router flag must be clear, for this node does not
  // forward.
  EXPECT_EQ(sent[0].Message()[4], NeighborAdvertisement::kSolicitedFlag | NeighborAdvertisement::kOverrideFlag);
  EXPECT_EQ(sent[0].destination_mac, kPeerMac);  // Learned from the solicitation's option.
  EXPECT_EQ(ToVector(Bytes(sent[0].header.source.Addr)), ToVector(Bytes(kOurLinkLocal.Addr)));

  // A solicitation that crossed a router, one for another node's address, and a duplicate address detection probe
  // for an address that is not ours draw nothing.
  Put(Datagram(kRouter, kOurLinkLocal, 64, Message(kNeighborSolicitationType, solicit)));
  Put(Datagram(kRouter, Ip6("ff02::1:ff00:9"), 255,
               Message(kNeighborSolicitationType, WithAddress(Frame{0, 0, 0, 0}, Ip6("fe80::9")))));
  Put(Datagram(Ip6("::"), Ip6("ff02::1:ff00:9"), 255,
               Message(kNeighborSolicitationType, WithAddress(Frame{0, 0, 0, 0}, Ip6("fe80::9")))));
  // One check serves all three probes, since each Put() ran a tick in which an answer would have
  // gone out.
  EXPECT_TRUE(TakeSent().empty());
}

TEST_F(DiscoveryLayer, ManualAddressWaitsForDetectionAndFallsToAnotherNodesClaim) {
  machine_.RunFor(Seconds(3));
  const EFI_IP6_CONFIG_MANUAL_ADDRESS taken{.Address = Ip6("2001:db8::5"), .IsAnycast = false, .PrefixLength = 64};
  // EFI_NOT_READY is the good outcome here: the address is accepted and its detection has started.
  EXPECT_STATUS(config_->SetData(config_, Ip6ConfigDataTypeManualAddress, sizeof(taken), &taken), EFI_NOT_READY);
  size_t size = 0;
  EXPECT_STATUS(config_->GetData(config_, Ip6ConfigDataTypeManualAddress, &size, nullptr), EFI_NOT_READY);
  // While one manual address is under test another set is refused, even with the same value.
  EXPECT_STATUS(config_->SetData(config_, Ip6ConfigDataTypeManualAddress, sizeof(taken), &taken), EFI_ACCESS_DENIED);
  // Waits for the probe itself, so that the rival's claim below arrives while the address is truly
  // under test and not in the random delay before it.
  ASSERT_TRUE(WaitFor(kNeighborSolicitationType, taken.Address).has_value());
  // Another node probes for it too: the address is not ours.
  Put(Datagram(Ip6("::"), Ip6("ff02::1:ff00:5"), 255,
               Message(kNeighborSolicitationType, WithAddress(Frame{0, 0, 0, 0}, taken.Address))),
      {0x33, 0x33, 0xFF, 0x00, 0x00, 0x05});
  // NOT_FOUND instead of NOT_READY shows that the detection is over and that the loser left
  // nothing behind.
  EXPECT_STATUS(config_->GetData(config_, Ip6ConfigDataTypeManualAddress, &size, nullptr), EFI_NOT_FOUND);
  EXPECT_FALSE(Holds(taken.Address, 64));

  const EFI_IP6_CONFIG_MANUAL_ADDRESS free{.Address = Ip6("2001:db8::6"), .IsAnycast = false, .PrefixLength = 64};
  // A lost address does not block the next one: this set is accepted although the former ended in
  // failure.
  EXPECT_STATUS(config_->SetData(config_, Ip6ConfigDataTypeManualAddress, sizeof(free), &free), EFI_NOT_READY);
  machine_.RunFor(Seconds(3));
  size = sizeof(EFI_IP6_CONFIG_MANUAL_ADDRESS);
  EFI_IP6_CONFIG_MANUAL_ADDRESS held{};
  ASSERT_OK(config_->GetData(config_, Ip6ConfigDataTypeManualAddress, &size, &held));
  EXPECT_TRUE(Holds(free.Address, 64));
  // The same again changes nothing; under the automatic policy it may not be set at all.
  EXPECT_OK(config_->SetData(config_, Ip6ConfigDataTypeManualAddress, sizeof(free), &free));
  // The switch drops the manual address at once, with no tick between; from then on addresses come
  // from routers and DHCPv6.
  SetPolicy(Ip6ConfigPolicyAutomatic);
  EXPECT_FALSE(Holds(free.Address, 64));
  EXPECT_STATUS(config_->SetData(config_, Ip6ConfigDataTypeManualAddress, sizeof(free), &free), EFI_WRITE_PROTECTED);
}

TEST_F(DiscoveryLayer, PolicyChangeWhileTheLinkLocalAddressIsTestedLetsItsDetectionFinish) {
  // Switched before its detection ends, as a startup script does at once: the address still becomes usable, and
  // with it the advertised prefix's.
  SetPolicy(Ip6ConfigPolicyAutomatic);
  machine_.RunFor(Seconds(3));
  EXPECT_TRUE(Holds(kOurLinkLocal, 64));
  Put(Datagram(kRouter, Ip6("ff02::1"), 255, RouterAdvertisementMessage(1800, 0, "fec0::", 64)),
      {0x33, 0x33, 0, 0, 0, 1});
  machine_.RunFor(Seconds(3));
  // The advertised /64 joined with the same interface identifier that the link-local address uses.
  EXPECT_TRUE(Holds(Ip6("fec0::5054:ff:fe12:3456"), 64));
  SetPolicy(Ip6ConfigPolicyManual);
  // Going back to manual removes what autoconfiguration gave but must spare the link-local
  // address, which belongs to neither policy.
  EXPECT_TRUE(Holds(kOurLinkLocal, 64));
  EXPECT_FALSE(Holds(Ip6("fec0::5054:ff:fe12:3456"), 64));
}

TEST_F(DiscoveryLayer, RouterAdvertisementConfiguresAnAddressAndADefaultRoute) {
  machine_.RunFor(Seconds(3));
  SetPolicy(Ip6ConfigPolicyAutomatic);
  TakeSent();
  // The first solicitation a second after the switch, to all routers.
  machine_.RunFor(Milliseconds(1200));
  const auto sent = TakeSent();
  ASSERT_TRUE(std::ranges::any_of(sent, [](const Sent& frame) { return frame.Type() == kRouterSolicitationType; }));

  // A prefix longer than an address is ignored with its option, the rest of the advertisement holds.
  Put(Datagram(kRouter, Ip6("ff02::1"), 255, RouterAdvertisementMessage(1800, 0, "2001:db8:9::", 255)),
      {0x33, 0x33, 0, 0, 0, 1});
  Put(Datagram(kRouter, Ip6("ff02::1"), 255, RouterAdvertisementMessage(1800, 0, "fec0::", 64)),
      {0x33, 0x33, 0, 0, 0, 1});
  const EFI_IPv6_ADDRESS configured = Ip6("fec0::5054:ff:fe12:3456");
  // The advertised address is probed like any other before use, and this also shows that the bad
  // prefix before it did not stop the good one.
  ASSERT_TRUE(WaitFor(kNeighborSolicitationType, configured).has_value());
  machine_.RunFor(Seconds(2));
  EXPECT_TRUE(Holds(configured, 64));
  // Reads the interface anew at each call, so the checks before and after an advertisement do not
  // look at the same old copy.
  const auto routes = [&] {
    const auto info = InterfaceInfo();
    const auto& fixed = *reinterpret_cast<const EFI_IP6_CONFIG_INTERFACE_INFO*>(info.data());
    return std::vector<EFI_IP6_ROUTE_TABLE>(fixed.RouteTable, fixed.RouteTable + fixed.RouteCount);
  };
  const auto default_route = [&] {
    const auto table = routes();
    return std::ranges::any_of(table, [](const EFI_IP6_ROUTE_TABLE& route) {
      // A prefix length of 0 matches every destination, which makes the route a default one; the
      // gateway must be the source of the advertisement.
      return route.PrefixLength == 0 && BytesEqual(Bytes(route.Gateway.Addr), Bytes(kRouter.Addr));
    });
  };
  EXPECT_TRUE(default_route());
  // A lifetime of 0 takes the router away.
  Put(Datagram(kRouter, Ip6("ff02::1"), 255, RouterAdvertisementMessage(0, 0, "fec0::", 64)), {0x33, 0x33, 0, 0, 0, 1});
  EXPECT_FALSE(default_route());
  // The router's lifetime and the prefix's are separate: the same advertisement still carries the
  // prefix with 3600 s valid, so the address stays while the route goes.
  EXPECT_TRUE(Holds(configured, 64));
}

TEST_F(DiscoveryLayer, EchoReplyWaitsForTheNeighborsAddress) {
  machine_.RunFor(Seconds(3));
  TakeSent();
  const EFI_IPv6_ADDRESS stranger = Ip6("fe80::3");
  // An echo request, unlike a solicitation, teaches the firmware no link address, so the reply has
  // nowhere to go yet.
  Put(Datagram(stranger, kOurLinkLocal, 64, Message(ICMP_V6_ECHO_REQUEST, {0, 1, 0, 1, 9, 9})));
  auto sent = TakeSent();
  // One frame and no more: the reply is held back while the neighbor is being resolved.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].Is(kNeighborSolicitationType, stranger));
  // Larger than a detection probe by the source link address option, which lets the neighbor
  // answer directly.
  EXPECT_EQ(sent[0].Message().size(), NeighborSolicitation::kMinimumSize + kLinkAddressOptionSize);
  const Frame advertisement = WithAddress(Frame{NeighborAdvertisement::kSolicitedFlag, 0, 0, 0}, stranger) +
                              LinkOption(kNdTargetLinkAddress, kPeerLink);
  Put(Datagram(stranger, kOurLinkLocal, 255, Message(kNeighborAdvertisementType, advertisement)));
  sent = TakeSent();
  // The held reply leaves as soon as the advertisement is taken in, without a second request from
  // the stranger.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Type(), ICMP_V6_ECHO_REPLY);
  EXPECT_EQ(sent[0].destination_mac, kPeerMac);

  // Nobody answers for another: three solicitations, then nothing more.
  Put(Datagram(Ip6("fe80::4"), kOurLinkLocal, 64, Message(ICMP_V6_ECHO_REQUEST, {0, 1, 0, 1})));
  machine_.RunFor(Seconds(5));
  sent = TakeSent();
  // The solicitation sent at once is among the three, because nothing was taken off the card
  // between the request and the count.
  EXPECT_EQ(std::ranges::count_if(
                sent, [](const Sent& frame) { return frame.Is(kNeighborSolicitationType, Ip6("fe80::4")); }),
            3);
}

TEST_F(DiscoveryLayer, QueryWithoutDelayDrawsReportsAtOnce) {
  machine_.RunFor(Seconds(3));
  TakeSent();
  // The zero delay makes the reports due at once, and the unspecified group asks for all groups.
  // With a longer delay they could miss the single tick of the Put().
  const Frame query = WithAddress(Frame{0, 0, 0, 0}, Ip6("::"));
  // From a global source, or with a hop limit above 1, it is not a query of this link.
  Put(Datagram(Ip6("2001:db8::1"), Ip6("ff02::1"), 1, Message(kMldQueryType, query)), {0x33, 0x33, 0, 0, 0, 1});
  Put(Datagram(kRouter, Ip6("ff02::1"), 255, Message(kMldQueryType, query)), {0x33, 0x33, 0, 0, 0, 1});
  EXPECT_TRUE(TakeSent().empty());
  Put(Datagram(kRouter, Ip6("ff02::1"), 1, Message(kMldQueryType, query)), {0x33, 0x33, 0, 0, 0, 1});
  const auto sent = TakeSent();
  // The all-nodes group and the link-local address's solicited-node group.
  ASSERT_EQ(sent.size(), 2u);
  for (const Sent& report : sent) {
    EXPECT_EQ(report.Type(), kMldReportType);
    EXPECT_EQ(report.header.hop_limit, 1);
    // The 0 announces the hop-by-hop header in front of the report; Type() above has skipped it to
    // find the report's type.
    EXPECT_EQ(report.header.next_header, 0);
  }
}

TEST_F(DiscoveryLayer, SettingsSurviveTheServiceAndKeepTheirIaid) {
  machine_.RunFor(Seconds(3));
  // Reads the raw variable, which is named after the card's address in hexadecimal. 512 bytes are
  // taken as enough; a larger blob would fail the status check.
  const auto stored = [&] {
    std::vector<uint8_t> blob(512);
    size_t size = blob.size();
    EXPECT_OK(RuntimeServices().GetVariable(u"525400123456", &network::common::kIp6SettingsVendorGuid, nullptr, &size,
                                            blob.data()));
    blob.resize(size);
    return blob;
  };
  const auto fresh = stored();
  // The IAID is the first four bytes of the blob, in the machine's byte order.
  const uint32_t iaid = Load<uint32_t>(fresh);
  const EFI_IP6_CONFIG_MANUAL_ADDRESS manual{.Address = Ip6("2001:db8::7"), .IsAnycast = false, .PrefixLength = 64};
  EXPECT_STATUS(config_->SetData(config_, Ip6ConfigDataTypeManualAddress, sizeof(manual), &manual), EFI_NOT_READY);
  machine_.RunFor(Seconds(3));
  ASSERT_TRUE(Holds(manual.Address, 64));

  // Disconnecting ends the service on this card with all its state, so what comes back after the
  // connect can only have come from the variable.
  ASSERT_OK(BootServices().DisconnectController(card_.Handle(), nullptr, nullptr));
  ASSERT_OK(BootServices().ConnectController(card_.Handle(), nullptr, nullptr, true));
  // The old handle and interface belonged to the stopped service and must not be used again; both
  // are looked up afresh after each reconnect.
  nic_ = Must(HandlesWith(EFI_IP6_CONFIG_PROTOCOL::kGuid))[0];
  config_ = Must(ProtocolOn<EFI_IP6_CONFIG_PROTOCOL>(nic_));
  machine_.RunFor(Seconds(4));
  EXPECT_TRUE(Holds(manual.Address, 64));
  // The IAID names this interface to DHCPv6 servers, so it has to stay the same over a restart, or
  // a server would see a new client.
  EXPECT_EQ(Load<uint32_t>(stored()), iaid);

  // A damaged blob is forgotten: the next start writes the defaults with a new IAID.
  auto damaged = stored();
  // One changed byte at the very end, far from the IAID, must be enough for the whole blob to be
  // refused.
  damaged.back() ^= 0xFF;
  // The attributes are part of the variable: UEFI refuses to rewrite an existing one under
  // different attributes.
  ASSERT_OK(RuntimeServices().SetVariable(u"525400123456", &network::common::kIp6SettingsVendorGuid,
                                          EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS, damaged.size(),
                                          damaged.data()));
  ASSERT_OK(BootServices().DisconnectController(card_.Handle(), nullptr, nullptr));
  ASSERT_OK(BootServices().ConnectController(card_.Handle(), nullptr, nullptr, true));
  nic_ = Must(HandlesWith(EFI_IP6_CONFIG_PROTOCOL::kGuid))[0];
  config_ = Must(ProtocolOn<EFI_IP6_CONFIG_PROTOCOL>(nic_));
  machine_.RunFor(Seconds(4));
  EXPECT_FALSE(Holds(manual.Address, 64));
  EXPECT_NE(stored(), damaged);
}

// Floods of solicitations from new neighbors and of advertisements from new routers with new prefixes leave every
// table at its limit, and the pool no higher once the tables are full.
TEST_F(DiscoveryLayer, FloodsLeaveTheTablesAtTheirLimits) {
  machine_.RunFor(Seconds(3));
  SetPolicy(Ip6ConfigPolicyAutomatic);
  // Puts the number into the last three bytes: 1200 is 0x4B0, so fe80:: becomes fe80::4b0.
  const auto numbered = [](const char* prefix, uint32_t n) {
    EFI_IPv6_ADDRESS address = Ip6(prefix);
    address.Addr[13] = static_cast<uint8_t>(n >> 16);
    address.Addr[14] = static_cast<uint8_t>(n >> 8);
    address.Addr[15] = static_cast<uint8_t>(n);
    return address;
  };
  const auto solicit = [&](uint32_t n) {
    // The link address changes with the number too, so no two of the flood's neighbors share one.
    const LinkAddress mac{
        0x52, 0x55, 0, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
    const Frame body = WithAddress(Frame{0, 0, 0, 0}, kOurLinkLocal) + LinkOption(kNdSourceLinkAddress, mac);
    Put(Datagram(numbered("fe80::", n), kOurLinkLocal, 255, Message(kNeighborSolicitationType, body)));
  };
  const auto advertise = [&](uint32_t n) {
    EFI_IPv6_ADDRESS prefix = Ip6("2001:db8::");
    // The number goes into the third group, inside the /64: 1200 gives 2001:db8:4b0::. Each
    // advertisement thus brings a prefix that asks for an address of its own.
    prefix.Addr[4] = static_cast<uint8_t>(n >> 8);
    prefix.Addr[5] = static_cast<uint8_t>(n);
    Frame body{64, 0, 0x07, 0x08};
    Frame option{kNdPrefixInformation, 4, 64, 0xC0};
    option = WithAddress(option + Big32(3600) + Big32(1800) + Big32(0), prefix);
    // The 1 in the fifth group keeps these routers apart from the soliciting neighbors of the same
    // number.
    Put(Datagram(numbered("fe80::1:0:0:0", n), Ip6("ff02::1"), 255,
                 Message(kRouterAdvertisementType, body + Big32(0) + Big32(0) + option)),
        {0x33, 0x33, 0, 0, 0, 1});
  };
  // The first 200 rounds are there to fill the tables, so that the baseline below includes
  // everything they may hold.
  for (uint32_t n = 1; n <= 200; ++n) {
    solicit(n);
    advertise(n);
  }
  machine_.RunFor(Seconds(3));
  TakeSent();
  // Measured after the pause and with the sent frames taken, so that work still under way does not
  // raise the baseline and hide a leak.
  const size_t full = machine_.PoolInUse();
  for (uint32_t n = 201; n <= 1200; ++n) {
    solicit(n);
    advertise(n);
  }
  machine_.RunFor(Seconds(3));
  TakeSent();
  EXPECT_LE(machine_.PoolInUse(), full);
  // The link-local address and at most the interface's limit of others.
  EXPECT_GE(Addresses().size(), 2u);
  EXPECT_LE(Addresses().size(), 1u + 16u);
  // Echo still works for the last neighbor that spoke.
  Put(Datagram(numbered("fe80::", 1200), kOurLinkLocal, 64, Message(ICMP_V6_ECHO_REQUEST, {0, 1, 0, 1})));
  const auto sent = TakeSent();
  EXPECT_TRUE(std::ranges::any_of(sent, [](const Sent& frame) { return frame.Type() == ICMP_V6_ECHO_REPLY; }));
}

std::vector<EFI_IPv6_ADDRESS> DnsServers(EFI_IP6_CONFIG_PROTOCOL* config) {
  size_t size = 0;
  // A status other than EFI_BUFFER_TOO_SMALL gives an empty list, so having no servers and failing
  // to read them look the same to the caller.
  if (config->GetData(config, Ip6ConfigDataTypeDnsServer, &size, nullptr) != EFI_BUFFER_TOO_SMALL) return {};
  std::vector<EFI_IPv6_ADDRESS> servers(size / sizeof(EFI_IPv6_ADDRESS));
  EXPECT_OK(config->GetData(config, Ip6ConfigDataTypeDnsServer, &size, servers.data()));
  return servers;
}

// Gateways and DNS servers are checked whole before anything changes, a redirect is obeyed only from the router that
// the destination goes through now and only for that destination.
TEST_F(DiscoveryLayer, GatewaysAndRedirectsChangeRoutesOnlyAsTheyMay) {
  machine_.RunFor(Seconds(3));
  const EFI_IP6_CONFIG_MANUAL_ADDRESS manual{.Address = Ip6("2001:db8::5"), .IsAnycast = false, .PrefixLength = 64};
  EXPECT_STATUS(config_->SetData(config_, Ip6ConfigDataTypeManualAddress, sizeof(manual), &manual), EFI_NOT_READY);
  machine_.RunFor(Seconds(3));
  const EFI_IPv6_ADDRESS router = Ip6("fe80::1");
  ASSERT_OK(config_->SetData(config_, Ip6ConfigDataTypeGateway, sizeof(router), &router));
  // The first entry is valid and already in place, the second is a multicast group. A list applied
  // entry by entry would have changed the routes before it reached the bad one.
  const EFI_IPv6_ADDRESS refused[] = {router, Ip6("ff02::1")};
  EXPECT_STATUS(config_->SetData(config_, Ip6ConfigDataTypeGateway, sizeof(refused), refused), EFI_INVALID_PARAMETER);
  const EFI_IPv6_ADDRESS servers[] = {Ip6("2001:db8::53"), Ip6("2001:db8::54")};
  const EFI_IPv6_ADDRESS reordered[] = {servers[1], servers[0]};
  ASSERT_OK(config_->SetData(config_, Ip6ConfigDataTypeDnsServer, sizeof(servers), servers));
  // The same servers in another order are a change, not a repetition, since the order says which
  // is asked first.
  ASSERT_OK(config_->SetData(config_, Ip6ConfigDataTypeDnsServer, sizeof(reordered), reordered));
  EXPECT_EQ(ToVector(Bytes(DnsServers(config_)[0].Addr)), ToVector(Bytes(servers[1].Addr)));

  // The router and a better first hop say who they are.
  constexpr LinkAddress kRouterLink{0x52, 0x55, 0, 0, 0, 1};
  constexpr LinkAddress kBetterLink{0x52, 0x55, 0, 0, 0, 8};
  // The solicitation's option puts the sender's link address into the neighbor cache, so the
  // replies below need no resolution first.
  const auto introduce = [&](const EFI_IPv6_ADDRESS& who, const LinkAddress& mac) {
    const Frame body = WithAddress(Frame{0, 0, 0, 0}, kOurLinkLocal) + LinkOption(kNdSourceLinkAddress, mac);
    Put(Datagram(who, kOurLinkLocal, 255, Message(kNeighborSolicitationType, body)));
  };
  introduce(router, kRouterLink);
  // Both lie outside 2001:db8::/64, so they are reached through a router and not directly on the
  // link.
  const EFI_IPv6_ADDRESS far = Ip6("2001:db8:99::9");
  const EFI_IPv6_ADDRESS other_far = Ip6("2001:db8:99::10");
  // Finds the next hop for a destination by letting it ping the firmware. The request's frame
  // comes from kPeerMac, which is neither router's, so the address on the reply comes from the
  // route and the neighbor cache. No reply gives nullopt, which equals neither address.
  const auto reply_mac = [&](const EFI_IPv6_ADDRESS& from) {
    TakeSent();
    Put(Datagram(from, manual.Address, 64, Message(ICMP_V6_ECHO_REQUEST, {0, 1, 0, 1})));
    for (const Sent& sent : TakeSent()) {
      if (sent.Type() == ICMP_V6_ECHO_REPLY) return std::optional(sent.destination_mac);
    }
    return std::optional<EthernetAddress>();
  };
  const EthernetAddress router_mac{0x52, 0x55, 0, 0, 0, 1};
  const EthernetAddress better_mac{0x52, 0x55, 0, 0, 0, 8};
  // Through the router, which the refused list left in place.
  ASSERT_EQ(reply_mac(far), router_mac);

  const auto redirect = [&](const EFI_IPv6_ADDRESS& from) {
    // After four reserved bytes comes the better hop, then the destination it is for; swapped, the
    // message would redirect traffic for fe80::8 instead.
    const Frame body = WithAddress(WithAddress(Frame{0, 0, 0, 0}, Ip6("fe80::8")), far) +
                       LinkOption(kNdTargetLinkAddress, kBetterLink);
    Put(Datagram(from, manual.Address, 255, Message(kRedirectType, body)));
  };
  // On the link and well formed, but not the router in use for this destination.
  redirect(Ip6("fe80::7"));
  EXPECT_EQ(reply_mac(far), router_mac);
  redirect(router);
  EXPECT_EQ(reply_mac(far), better_mac);
  // A redirect makes a route for one address, not for its prefix: the neighboring destination
  // keeps the router.
  EXPECT_EQ(reply_mac(other_far), router_mac);
}

// A neighbor that a child adds is reachable at once, without a solicitation, and a timed one is forgotten when its
// time is up.
TEST_F(DiscoveryLayer, NeighborsThatAChildAddsNeedNoSolicitation) {
  machine_.RunFor(Seconds(3));
  const auto handles = Must(HandlesWith(EFI_IP6_PROTOCOL::kServiceBindingGuid));
  auto* binding =
      static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(Must(ProtocolOn(handles[0], EFI_IP6_PROTOCOL::kServiceBindingGuid)));
  EFI_HANDLE handle = nullptr;
  ASSERT_OK(binding->CreateChild(binding, &handle));
  auto* child = Must(ProtocolOn<EFI_IP6_PROTOCOL>(handle));
  // The child takes the link-local address as its own, which works only after the detection that
  // the three seconds above allow for.
  const EFI_IP6_CONFIG_DATA configuration{.DefaultProtocol = kIcmp, .StationAddress = kOurLinkLocal, .HopLimit = 64};
  ASSERT_OK(child->Configure(child, &configuration));

  const EFI_IPv6_ADDRESS neighbor = Ip6("fe80::9");
  // The UEFI type has room for longer addresses; the bytes after the six copied ones stay zero.
  EFI_MAC_ADDRESS mac{};
  std::ranges::copy(kPeerMac, mac.Addr);
  constexpr uint32_t kOneSecond = 10'000'000;  // In units of 100 ns.
  ASSERT_OK(child->Neighbors(child, false, &neighbor, &mac, kOneSecond, false));
  // The last argument forbids overwriting, so adding an existing neighbor is refused even when the
  // link address is the same.
  EXPECT_STATUS(child->Neighbors(child, false, &neighbor, &mac, kOneSecond, false), EFI_ACCESS_DENIED);
  TakeSent();
  Put(Datagram(neighbor, kOurLinkLocal, 64, Message(ICMP_V6_ECHO_REQUEST, {0, 1, 0, 1})));
  auto sent = TakeSent();
  // A single frame, the reply itself: had the entry not been used, a solicitation would stand in
  // its place.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].Type(), ICMP_V6_ECHO_REPLY);
  EXPECT_EQ(sent[0].destination_mac, kPeerMac);

  // Twice the entry's one second, so it has surely run out.
  machine_.RunFor(Seconds(2));
  TakeSent();
  Put(Datagram(neighbor, kOurLinkLocal, 64, Message(ICMP_V6_ECHO_REQUEST, {0, 1, 0, 2})));
  sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].Is(kNeighborSolicitationType, neighbor));
  // The echo just above made the layer look for this neighbor again, so there is an entry to
  // delete, though the timed one is gone. The second delete finds none.
  EXPECT_STATUS(child->Neighbors(child, true, &neighbor, nullptr, 0, false), EFI_SUCCESS);
  EXPECT_STATUS(child->Neighbors(child, true, &neighbor, nullptr, 0, false), EFI_NOT_FOUND);
  ASSERT_OK(binding->DestroyChild(binding, handle));
}

// A child's group is reported when joined, once however many join it, and left with a done to all routers by the
// last; a group of the same hardware address keeps the link's filter.
TEST_F(DiscoveryLayer, ChildGroupsAreReportedAndLeftWithADone) {
  machine_.RunFor(Seconds(3));
  const auto handles = Must(HandlesWith(EFI_IP6_PROTOCOL::kServiceBindingGuid));
  auto* binding =
      static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(Must(ProtocolOn(handles[0], EFI_IP6_PROTOCOL::kServiceBindingGuid)));
  const EFI_IP6_CONFIG_DATA configuration{.DefaultProtocol = 17, .StationAddress = kOurLinkLocal, .HopLimit = 64};
  EFI_IP6_PROTOCOL* children[2] = {};
  // The handles are kept next to the interfaces because DestroyChild takes the handle, while
  // Groups takes the interface.
  EFI_HANDLE handles_made[2] = {};
  for (size_t index = 0; index < 2; ++index) {
    ASSERT_OK(binding->CreateChild(binding, &handles_made[index]));
    children[index] = Must(ProtocolOn<EFI_IP6_PROTOCOL>(handles_made[index]));
    ASSERT_OK(children[index]->Configure(children[index], &configuration));
  }
  const EFI_IPv6_ADDRESS group = Ip6("ff12::1:2");
  const auto kinds = [&] {
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> seen;
    // Takes the frames as it lists them, so each call tells what was sent since the one before.
    // The destination matters as much as the type: reports go to the group itself.
    for (const Sent& sent : TakeSent()) seen.emplace_back(sent.Type(), ToVector(Bytes(sent.header.destination.Addr)));
    return seen;
  };
  TakeSent();
  ASSERT_OK(children[0]->Groups(children[0], true, &group));
  ASSERT_OK(children[1]->Groups(children[1], true, &group));
  using Seen = std::vector<std::pair<uint8_t, std::vector<uint8_t>>>;
  // Exact equality: two joins, one report.
  EXPECT_EQ(kinds(), (Seen{{kMldReportType, ToVector(Bytes(group.Addr))}}));
  // The unsolicited report comes again ten seconds later.
  machine_.RunFor(Seconds(11));
  // Counts this report among whatever else was sent in eleven seconds. It must be 1 although two
  // children are members: the repetition belongs to the group, not to the child.
  EXPECT_EQ(std::ranges::count(kinds(), Seen::value_type{kMldReportType, ToVector(Bytes(group.Addr))}), 1);
  ASSERT_OK(children[0]->Groups(children[0], false, &group));
  // The other child is still a member, so leaving must stay silent; a done here would make routers
  // ask for members that still exist.
  EXPECT_TRUE(kinds().empty());
  ASSERT_OK(children[1]->Groups(children[1], false, &group));
  // To all routers, ff02::2, unlike the reports, since it is the routers that have to act on it.
  EXPECT_EQ(kinds(), (Seen{{kMldDoneType, ToVector(Bytes(Ip6("ff02::2").Addr))}}));
  for (const EFI_HANDLE handle : handles_made) ASSERT_OK(binding->DestroyChild(binding, handle));
}

// The core's DHCPv6 client over this layer, with the test as the server on the wire.
class DhcpServer {
 public:
  static constexpr uint16_t kClientPort = 546, kServerPort = 547;
  static constexpr uint8_t kUdp = 17;
  enum Type : uint8_t { kSolicit = 1, kAdvertise = 2, kRequest = 3, kReply = 7, kDecline = 9, kInformation = 11 };
  enum Code : uint16_t { kClientId = 1, kServerId = 2, kIaNa = 3, kIaAddress = 5, kDnsServers = 23 };

  // The transaction is kept because an answer must repeat it, and the options by code because the
  // tests look up single ones.
  struct Message {
    uint8_t type = 0;
    std::array<uint8_t, 3> transaction{};
    std::map<uint16_t, std::vector<uint8_t>> options;
  };

  // Code and length take two bytes each, high byte first, and the length counts the data alone:
  // one DNS server gives 00 17 00 10 and 16 bytes.
  static std::vector<uint8_t> Option(uint16_t code, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code),
                               static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size())};
    return bytes + data;
  }
  // The IA of the client's IAID with the addresses, valid for an hour.
  static std::vector<uint8_t> IaNa(const std::vector<uint8_t>& iaid, const std::vector<EFI_IPv6_ADDRESS>& addresses) {
    // The two times tell the client when to renew and when to rebind: at half and at four fifths
    // of the 3600 s for which each address is valid.
    std::vector<uint8_t> data = iaid + Big32(1800) + Big32(2880);
    for (const EFI_IPv6_ADDRESS& address : addresses) {
      data = data + Option(kIaAddress, WithAddress({}, address) + Big32(1800) + Big32(3600));
    }
    return Option(kIaNa, data);
  }

  // What the client sent to the servers' group, read from its UDP datagram.
  static std::optional<Message> Read(const Sent& sent) {
    if (sent.header.next_header != kUdp) return std::nullopt;
    const Bytes udp = Bytes(sent.bytes).subspan(Ipv6Header::kSize);
    constexpr size_t kUdpHeader = 8;
    // The size is tested first, so that neither the port in bytes 2 and 3 nor the four bytes of
    // the DHCPv6 header can be read past a short datagram.
    if (udp.size() < kUdpHeader + 4 || (udp[2] << 8 | udp[3]) != kServerPort) return std::nullopt;
    const Bytes body = udp.subspan(kUdpHeader);
    Message message{.type = body[0], .transaction = {body[1], body[2], body[3]}};
    for (size_t offset = 4; offset + 4 <= body.size();) {
      const uint16_t code = static_cast<uint16_t>(body[offset] << 8 | body[offset + 1]);
      const size_t length = body[offset + 2] << 8 | body[offset + 3];
      // The length is cut to what is left, so an option that claims too much yields the bytes that
      // exist. The offset still moves by the claimed length, which ends the loop.
      const Bytes data = body.subspan(offset + 4, std::min(length, body.size() - offset - 4));
      message.options[code] = {data.begin(), data.end()};
      offset += 4 + length;
    }
    return message;
  }

  // A message of the server to the client's link-local address, with the checksum UDP requires.
  static Frame Answer(uint8_t type, const Message& to, const std::vector<uint8_t>& options) {
    const EFI_IPv6_ADDRESS server = Ip6("fe80::2");
    // The client takes an answer only if it repeats the transaction and its own identifier. The
    // lookup with at() throws when the client's message had none, so this is for messages that
    // carry one.
    Frame body = Frame{type, to.transaction[0], to.transaction[1], to.transaction[2]} +
                 Option(kClientId, to.options.at(kClientId)) + Option(kServerId, {0, 3, 0, 1, 2, 2, 2, 2, 2, 2}) +
                 options;
    // Ports 547 and 546 become 02 23 and 02 22. The length includes the eight header bytes, and
    // the checksum stays zero until the sum over everything has been taken.
    Frame udp = Frame{kServerPort >> 8,
                      kServerPort & 0xFF,
                      kClientPort >> 8,
                      kClientPort & 0xFF,
                      static_cast<uint8_t>((body.size() + 8) >> 8),
                      static_cast<uint8_t>(body.size() + 8),
                      0,
                      0} +
                body;
    const uint16_t field = ChecksumField(CombineChecksums(
        ChecksumBlock(udp), SumIpv6PseudoHeader(server, kOurLinkLocal, kUdp, static_cast<uint32_t>(udp.size()))));
    MemoryMove(MutableBytes(udp).subspan(6, 2), BytesOf(field));
    Frame bytes(Ipv6Header::kSize);
    ByteWriter writer(bytes);
    Ipv6Header{.payload_length = static_cast<uint16_t>(udp.size()),
               .next_header = kUdp,
               .hop_limit = 64,
               .source = server,
               .destination = kOurLinkLocal}
        .Write(writer);
    return bytes + udp;
  }
};

std::vector<uint8_t> DnsOption(const std::vector<EFI_IPv6_ADDRESS>& servers) {
  std::vector<uint8_t> data;
  // All servers go into one option, 16 bytes each in the order given, not into one option apiece.
  for (const EFI_IPv6_ADDRESS& server : servers) AppendAddress(data, server);
  return DhcpServer::Option(DhcpServer::kDnsServers, data);
}

TEST_F(DiscoveryLayer, ManagedFlagLeasesAddressesAndDeclinesTakenOnes) {
  machine_.RunFor(Seconds(3));
  SetPolicy(Ip6ConfigPolicyAutomatic);
  Put(Datagram(kRouter, Ip6("ff02::1"), 255, RouterAdvertisementMessage(1800, 0x80, "2001:db8:1::", 64)),
      {0x33, 0x33, 0, 0, 0, 1});
  // Waits for the client's next message of the type, answering the link's probes meanwhile with silence.
  const auto expect = [&](uint8_t type) -> std::optional<DhcpServer::Message> {
    // Messages of other types are read and dropped, so the calls must follow the order in which
    // the client sends. Ten seconds without a match end in nullopt.
    for (uint64_t waited = 0; waited < Seconds(10); waited += kTick) {
      for (const Sent& sent : TakeSent()) {
        if (auto message = DhcpServer::Read(sent); message && message->type == type) return message;
      }
      machine_.RunFor(kTick);
    }
    return std::nullopt;
  };
  const auto solicit = expect(DhcpServer::kSolicit);
  ASSERT_TRUE(solicit.has_value());
  ASSERT_TRUE(solicit->options.contains(DhcpServer::kIaNa));
  // The IA carries the IAID that the card's variable keeps.
  std::vector<uint8_t> blob(512);
  size_t size = blob.size();
  ASSERT_OK(RuntimeServices().GetVariable(u"525400123456", &network::common::kIp6SettingsVendorGuid, nullptr, &size,
                                          blob.data()));
  // An IA starts with its IAID, four bytes; the server has to use the same one or the lease would
  // not match the client's request.
  const std::vector<uint8_t> iaid(solicit->options.at(DhcpServer::kIaNa).begin(),
                                  solicit->options.at(DhcpServer::kIaNa).begin() + 4);
  // Big-endian in the message, the machine's order in the variable, hence the swap before
  // comparing.
  EXPECT_EQ(std::byteswap(Load<uint32_t>(iaid)), Load<uint32_t>(blob));

  const EFI_IPv6_ADDRESS mine = Ip6("2001:db8::10");
  const EFI_IPv6_ADDRESS taken = Ip6("2001:db8::11");
  // The same lease is offered and then confirmed, so the client gets in the reply what it asked
  // for in its request.
  const auto lease = DhcpServer::IaNa(iaid, {mine, taken}) + DnsOption({Ip6("2001:db8::53")});
  Put(DhcpServer::Answer(DhcpServer::kAdvertise, *solicit, lease));
  const auto request = expect(DhcpServer::kRequest);
  ASSERT_TRUE(request.has_value());
  Put(DhcpServer::Answer(DhcpServer::kReply, *request, lease));

  // The leased addresses are probed before use. The claim has to wait for this probe, so that it
  // meets a detection already running.
  ASSERT_TRUE(WaitFor(kNeighborSolicitationType, taken).has_value());
  Put(Datagram(Ip6("::"), Ip6("ff02::1:ff00:11"), 255,
               Message(kNeighborSolicitationType, WithAddress(Frame{0, 0, 0, 0}, taken))),
      {0x33, 0x33, 0xFF, 0x00, 0x00, 0x11});
  const auto decline = expect(DhcpServer::kDecline);
  ASSERT_TRUE(decline.has_value());
  const auto& declined = decline->options.at(DhcpServer::kIaNa);
  EXPECT_NE(std::search(declined.begin(), declined.end(), std::begin(taken.Addr), std::end(taken.Addr)),
            declined.end());
  // The decline must name the lost address alone; with the other one in it the server would take
  // back an address that is in use.
  EXPECT_EQ(std::search(declined.begin(), declined.end(), std::begin(mine.Addr), std::end(mine.Addr)), declined.end());
  // Declining one address must not disturb the detection of the other, which gets its time to
  // finish here.
  machine_.RunFor(Seconds(2));
  EXPECT_TRUE(Holds(mine, 64));
  EXPECT_FALSE(Holds(taken, 64));
  const auto servers = DnsServers(config_);
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(ToVector(Bytes(servers[0].Addr)), ToVector(Bytes(Ip6("2001:db8::53").Addr)));

  // Back to manual: the child goes, and with it what the lease gave.
  SetPolicy(Ip6ConfigPolicyManual);
  EXPECT_FALSE(Holds(mine, 64));
  // The list came with the lease and not from a caller, so it must not outlast the automatic
  // policy.
  EXPECT_TRUE(DnsServers(config_).empty());
}

TEST_F(DiscoveryLayer, OtherConfigurationFlagAsksForInformationOnly) {
  machine_.RunFor(Seconds(3));
  SetPolicy(Ip6ConfigPolicyAutomatic);
  Put(Datagram(kRouter, Ip6("ff02::1"), 255, RouterAdvertisementMessage(1800, 0x40, "2001:db8:1::", 64)),
      {0x33, 0x33, 0, 0, 0, 1});
  std::optional<DhcpServer::Message> asked;
  // Ends with the first information request. Every client message seen until then is checked, so a
  // solicit sent earlier fails the test even if the right request follows.
  for (uint64_t waited = 0; waited < Seconds(10) && !asked; waited += kTick) {
    for (const Sent& sent : TakeSent()) {
      if (auto message = DhcpServer::Read(sent)) {
        EXPECT_NE(message->type, DhcpServer::kSolicit);
        if (message->type == DhcpServer::kInformation) asked = message;
      }
    }
    machine_.RunFor(kTick);
  }
  ASSERT_TRUE(asked.has_value());
  // Carries no IA, since this exchange is about settings and leases no address.
  Put(DhcpServer::Answer(DhcpServer::kReply, *asked, DnsOption({Ip6("2001:db8::53"), Ip6("2001:db8::54")})));
  machine_.RunFor(kTick);
  EXPECT_EQ(DnsServers(config_).size(), 2u);
}

}  // namespace
}  // namespace lumvo::tests
