// UDP over an IPv6 layer that the test plays: the source that a child at :: sends from, the checksum that may never
// be left out either way, ICMPv6 errors, port-unreachable answers, and what a configuration may hold.
#include "uefi/protocol/udp6.h"

#include <gtest/gtest.h>

#include "base/net/checksum.h"
#include "tests/support/check.h"
#include "tests/support/network/udp_child_test.h"
#include "tests/support/network/udp_datagram.h"

namespace lumvo::tests {
namespace {

// Drives UDP6 children over a fake IPv6 layer that holds a link-local and a global address.
// Clients come from the shared base fixture. A test either sends and examines the datagram the
// layer caught, or delivers one and looks at the client's receive token. ChecksumHolds() judges
// what leaves, both UDP and ICMPv6, and MakeUdpDatagram() builds most of what arrives.
constexpr EFI_IPv6_ADDRESS kLinkLocal = {{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x50, 0x54, 0, 0xFF, 0xFE, 0x12, 0x34, 0x56}};
constexpr EFI_IPv6_ADDRESS kGlobal = {{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}};
constexpr EFI_IPv6_ADDRESS kPeer = {{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
constexpr EFI_IPv6_ADDRESS kLinkPeer = {{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};
constexpr EFI_IPv6_ADDRESS kAllNodes = {{0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
constexpr uint16_t kPort = 4000, kPeerPort = 5000;

// Whether a UDP datagram sums to all ones over its pseudo header, as a receiver checks it.
bool ChecksumHolds(const FakeIp6::Datagram& datagram) {
  // The sum includes the checksum field itself. If everything else sums to 0x1234, a correct field
  // holds 0xEDCB and the total is 0xFFFF. The next header is taken from the datagram, so the check
  // serves ICMPv6 answers as well.
  const uint16_t sum = CombineChecksums(SumIpv6PseudoHeader(datagram.source, datagram.destination, datagram.next_header,
                                                            static_cast<uint32_t>(datagram.payload.size())),
                                        ChecksumBlock(datagram.payload));
  return sum == 0xFFFF;
}

class Udp6Test : public UdpChildTest<Udp6Version> {
 protected:
  Udp6Test() : UdpChildTest({.addresses = {kLinkLocal, kGlobal}}) {}

  // Gives nothing when no datagram went out; last_send_ then tells the status.
  std::optional<FakeIp6::Datagram> Send(Client& client, const std::vector<uint8_t>& bytes,
                                        const EFI_IPv6_ADDRESS& to = kPeer) {
    // The session names no source address, so the child's station address decides, or the layer
    // when that is :: too.
    EFI_UDP6_SESSION_DATA session{.DestinationAddress = to, .DestinationPort = kPeerPort};
    return SendWith(client, bytes, session);
  }

  // Returns what the layer reports, which is 1 even for datagrams that UDP then drops. Whether a
  // child got the data has to be read from client.received.
  size_t DeliverUdp(const std::vector<uint8_t>& bytes, const EFI_IPv6_ADDRESS& destination = kGlobal) {
    return ip_.Deliver({.source = kPeer, .destination = destination, .payload = bytes});
  }
};

// StationAddress stays all zero, which is ::, so the child receives at every address of the layer
// and leaves the source to it.
constexpr EFI_UDP6_CONFIG_DATA kAnyStation = {.HopLimit = 64, .StationPort = kPort};

TEST_F(Udp6Test, AChildAtTheUnspecifiedAddressSendsFromTheLayersChoiceWithAChecksumOverIt) {
  Client& client = Configured(kAnyStation);
  // A global destination is reached from the global address and a link-local one from the
  // link-local address.
  const struct {
    EFI_IPv6_ADDRESS to, from;
  } cases[] = {{kPeer, kGlobal}, {kLinkPeer, kLinkLocal}};
  for (const auto& each : cases) {
    // Five bytes make an odd length, so the sum also has to pad the last byte with a zero.
    const auto datagram = Send(client, {1, 2, 3, 4, 5}, each.to);
    ASSERT_TRUE(datagram);
    EXPECT_TRUE(SameAddress(datagram->source, each.from));
    EXPECT_EQ(datagram->next_header, kIpProtocolUdp);
    EXPECT_TRUE(ChecksumHolds(*datagram));
  }
}

// Two payload bytes chosen so that the sum comes to all ones, whose checksum field would be 0.
TEST_F(Udp6Test, AComputedChecksumOfZeroGoesOutAsAllOnes) {
  Client& client = Configured(kAnyStation);
  // Two zero bytes add nothing to the sum but give the probe the same length as the real datagram.
  // The length counts in the checksum, so an empty probe would give another field.
  const auto probe = Send(client, {0, 0});
  ASSERT_TRUE(probe);
  const uint16_t field = static_cast<uint16_t>(probe->payload[6] << 8 | probe->payload[7]);
  // The probe's field is the complement of the sum without the payload; a payload word equal to it brings the sum to
  // all ones.
  const auto datagram = Send(client, {static_cast<uint8_t>(field >> 8), static_cast<uint8_t>(field)});
  ASSERT_TRUE(datagram);
  // If the probe sums to 0x1234, its field is 0xEDCB; with 0xEDCB as payload the sum is 0xFFFF and
  // its complement 0. A zero field would mean "no checksum", which UDP over IPv6 doesn't allow, so
  // 0xFFFF is sent instead. In ones' complement it adds nothing, and the datagram still checks.
  EXPECT_EQ(datagram->payload[6], 0xFF);
  EXPECT_EQ(datagram->payload[7], 0xFF);
  EXPECT_TRUE(ChecksumHolds(*datagram));
}

TEST_F(Udp6Test, OnlyDatagramsWithAChecksumThatHoldsArrive) {
  Client& client = Configured(kAnyStation);
  std::vector<uint8_t> good = MakeUdpDatagram(kPeer, kPeerPort, kGlobal, kPort, {7, 8, 9});
  std::vector<uint8_t> none = good, wrong = good;
  // Bytes 6 and 7 are the checksum field.
  none[6] = none[7] = 0;
  // One flipped bit puts the sum off by one, while the field still claims to hold a checksum.
  wrong[7] ^= 1;
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    bool arrives;
  } cases[] = {{"valid", good, true}, {"no checksum", none, false}, {"wrong checksum", wrong, false}};
  for (const auto& each : cases) {
    // Each round queues the token anew, since the round before has completed or cancelled it.
    ASSERT_OK(Listen(client));
    EXPECT_EQ(DeliverUdp(each.bytes), 1U);
    EXPECT_EQ(client.received, each.arrives) << each.name;
    if (client.received) {
      const EFI_UDP6_RECEIVE_DATA& data = *client.receive.Packet.RxData;
      // The 8 bytes of the UDP header don't count: the datagram has 11 bytes, the data 3.
      EXPECT_EQ(data.DataLength, 3U);
      EXPECT_TRUE(SameAddress(data.UdpSession.SourceAddress, kPeer));
      EXPECT_EQ(data.UdpSession.SourcePort, kPeerPort);
      // Gives the buffer back to the driver; data must not be touched after this.
      EXPECT_OK(BootServices().SignalEvent(data.RecycleSignal));
    } else {
      // A dropped datagram leaves the token queued, and it has to be taken back before the next
      // round queues it again.
      EXPECT_OK(client.udp->Cancel(client.udp, &client.receive));
    }
  }
  // Checks that nothing the layer handed up is still held, neither the recycled datagram nor the
  // two that were dropped.
  EXPECT_EQ(ip_.Outstanding(), 0U);
}

// An ICMPv6 error quotes the IPv6 header and the datagram behind it.
std::vector<uint8_t> PortUnreachableAbout(const EFI_IPv6_ADDRESS& source, uint16_t source_port,
                                          const EFI_IPv6_ADDRESS& destination, uint16_t destination_port) {
  // Type, code, then a checksum and four unused bytes that stay 0. With the 40 bytes of the quoted
  // header and 8 of UDP, the message has 56 bytes.
  std::vector<uint8_t> message = {ICMP_V6_DEST_UNREACHABLE, ICMP_V6_PORT_UNREACHABLE, 0, 0, 0, 0, 0, 0};
  // The quoted datagram carries no data, so its payload is the UDP header alone.
  const Ipv6Header quoted{.payload_length = 8,
                          .next_header = kIpProtocolUdp,
                          .hop_limit = 64,
                          .source = source,
                          .destination = destination};
  std::vector<uint8_t> header(Ipv6Header::kSize);
  ByteWriter writer(header);
  quoted.Write(writer);
  message.insert(message.end(), header.begin(), header.end());
  // The quoted UDP header: both ports high byte first, so 4000 gives 0x0F and 0xA0, then a length
  // of 8 and no checksum.
  message.insert(message.end(),
                 {static_cast<uint8_t>(source_port >> 8), static_cast<uint8_t>(source_port),
                  static_cast<uint8_t>(destination_port >> 8), static_cast<uint8_t>(destination_port), 0, 8, 0, 0});
  return message;
}

TEST_F(Udp6Test, AnIcmpErrorAboutTheChildsDatagramCompletesReceiveWithIcmpError) {
  Client& client = Configured(kAnyStation);
  ASSERT_OK(Listen(client));
  // The error travels from the peer to us, but the datagram it quotes went the other way, from
  // kGlobal to kPeer. The child is found by the source port in the quotation.
  const auto error = [&](uint16_t port) {
    return FakeIp6::Datagram{.source = kPeer,
                             .destination = kGlobal,
                             .payload = PortUnreachableAbout(kGlobal, port, kPeer, kPeerPort),
                             .status = EFI_ICMP_ERROR};
  };
  // Port 4001 isn't the child's, so the token stays queued and the second error finds it.
  ip_.Deliver(error(kPort + 1));
  EXPECT_FALSE(client.received);
  ip_.Deliver(error(kPort));
  ASSERT_TRUE(client.received);
  EXPECT_EQ(client.receive.Status, EFI_ICMP_ERROR);
  // An error brings no data, so there is nothing to recycle.
  EXPECT_EQ(client.receive.Packet.RxData, nullptr);
}

TEST_F(Udp6Test, ADatagramThatNobodyTakesDrawsAPortUnreachableButAMulticastOneDoesNot) {
  Configured(kAnyStation);
  // The child holds port 4000 and the datagram goes to 4001, so no child matches.
  const std::vector<uint8_t> lost = MakeUdpDatagram(kPeer, kPeerPort, kGlobal, kPort + 1, {1, 2, 3});
  DeliverUdp(lost);
  ASSERT_EQ(ip_.sent.size(), 1U);
  const FakeIp6::Datagram answer = ip_.sent.front();
  // Emptied so that the last check of the test sees only what the multicast datagram causes.
  ip_.sent.clear();
  EXPECT_EQ(answer.next_header, kIpProtocolIcmpv6);
  EXPECT_TRUE(SameAddress(answer.destination, kPeer));
  // 8 bytes of ICMPv6 header, 40 of IPv6 header and the 11 of the lost datagram: 59.
  ASSERT_EQ(answer.payload.size(), 8 + Ipv6Header::kSize + lost.size());
  EXPECT_EQ(answer.payload[0], ICMP_V6_DEST_UNREACHABLE);
  EXPECT_EQ(answer.payload[1], ICMP_V6_PORT_UNREACHABLE);
  EXPECT_TRUE(ChecksumHolds(answer));
  // The quotation closes the message, so the lost datagram is compared from the end backwards.
  EXPECT_TRUE(std::equal(lost.begin(), lost.end(), answer.payload.end() - static_cast<ptrdiff_t>(lost.size())));

  // This child joins the group at port 4002 while the datagram goes to 4003, so again nobody takes
  // it. An error about a multicast datagram could draw an answer from every member of the group at
  // once, so none is sent.
  Client& group = Configured({.HopLimit = 64, .StationPort = kPort + 2});
  ASSERT_OK(group.udp->Groups(group.udp, true, &kAllNodes));
  DeliverUdp(MakeUdpDatagram(kPeer, kPeerPort, kAllNodes, kPort + 3, {1}), kAllNodes);
  EXPECT_TRUE(ip_.sent.empty());
}

TEST_F(Udp6Test, ConfigurationsAndSendsThatCannotWorkAreRefused) {
  const struct {
    const char* name;
    EFI_UDP6_CONFIG_DATA config;
    EFI_STATUS status;
  } cases[] = {
      {"multicast station", {.StationAddress = kAllNodes, .StationPort = kPort}, EFI_INVALID_PARAMETER},
      {"multicast remote", {.StationPort = kPort, .RemoteAddress = kAllNodes}, EFI_INVALID_PARAMETER},
      {"station not held", {.StationAddress = kPeer, .StationPort = kPort}, EFI_NO_MAPPING},
  };
  for (const auto& each : cases) {
    // Each row gets a client of its own, so no result depends on an earlier Configure().
    Client& client = NewClient();
    EXPECT_EQ(client.udp->Configure(client.udp, &each.config), each.status) << each.name;
  }
  Client& bound = Configured({.HopLimit = 64, .StationAddress = kGlobal, .StationPort = kPort});
  // Only the station address differs from the running configuration; a configured child can't be
  // moved to another one by a second Configure().
  EFI_UDP6_CONFIG_DATA moved = {.HopLimit = 64, .StationAddress = kLinkLocal, .StationPort = kPort};
  EXPECT_EQ(bound.udp->Configure(bound.udp, &moved), EFI_ALREADY_STARTED);
  // The new client is made before the arguments are evaluated, so clients_.back() is that same
  // client. Its :: station overlaps kGlobal at port 4000, which the bound child holds.
  EXPECT_EQ(NewClient().udp->Configure(clients_.back()->udp, &kAnyStation), EFI_ACCESS_DENIED);

  // No address yet: nothing can be sent, since the checksum needs the source.
  ip_.SetAddresses({});
  Client& waiting = NewClient();
  // Leaves the station port 0 for the driver to choose, so the clash over port 4000 above can't be
  // the cause of a refusal.
  const EFI_UDP6_CONFIG_DATA any_port = {.HopLimit = 64};
  EXPECT_EQ(waiting.udp->Configure(waiting.udp, &any_port), EFI_NO_MAPPING);
  EXPECT_FALSE(Send(waiting, {1}));
  // Configure() reported the missing address, and a send on that client gives the same status.
  EXPECT_EQ(last_send_, EFI_NO_MAPPING);
}

}  // namespace
}  // namespace lumvo::tests
