// UDP over an IPv4 layer that the test plays: ports, the header and its checksum both ways, what arrives and for whom,
// ICMP errors, port-unreachable answers, queues and time-outs, and giving everything back.
#include "uefi/protocol/udp4.h"

#include <gtest/gtest.h>

#include "base/net/checksum.h"
#include "base/net/control_messages.h"
#include "base/net/layer_utilities.h"
#include "base/net/udp_header.h"
#include "base/services/event.h"
#include "tests/support/check.h"
#include "tests/support/network/udp_child_test.h"
#include "tests/support/network/udp_datagram.h"

namespace lumvo::tests {
namespace {

// Addresses are kept in host order here and pass through Ipv4ToNetwork where a protocol structure
// takes them. kPeer shares the /24 of kOurs, while kOther lies outside it.
constexpr uint32_t kOurs = 0xC0000205, kPeer = 0xC0000201, kOther = 0xC6336401;  // 192.0.2.5, .1, 198.51.100.1
constexpr uint16_t kPort = 4000, kPeerPort = 5000;

// Fields that are not named are zero, so the child has no fixed remote end, no time-outs and no
// port sharing. Tests change single fields of the returned copy.
EFI_UDP4_CONFIG_DATA StaticConfig(uint16_t port = kPort) {
  return {.TimeToLive = 64,
          .StationAddress = Ipv4ToNetwork(kOurs),
          .SubnetMask = Ipv4ToNetwork(0xFFFFFF00),
          .StationPort = port};
}

// The UDP checksum covers both IP addresses, so these bytes sum correctly only from kPeer to
// kOurs. The multicast test builds its own datagram for that reason.
std::vector<uint8_t> UdpDatagram(uint16_t source_port, uint16_t destination_port, const std::vector<uint8_t>& payload) {
  return MakeUdpDatagram(kPeer, source_port, kOurs, destination_port, payload);
}

class Udp4Test : public UdpChildTest<Udp4Version> {
 protected:
  Udp4Test() : UdpChildTest({}) {
    // The other transports on the same layer hold an IPv4 child each as well.
    others_ = ip_.Children().size() - 1;
  }

  Client& Configured(const EFI_UDP4_CONFIG_DATA& config = StaticConfig()) { return UdpChildTest::Configured(config); }

  // Sends bytes to the peer's port, and gives the datagram that left.
  std::optional<FakeIp4::Datagram> Send(Client& client, const std::vector<uint8_t>& bytes,
                                        EFI_UDP4_SESSION_DATA* session = nullptr) {
    // The session names no source, so the child's own station address and port are used. A
    // caller's session replaces this one whole.
    EFI_UDP4_SESSION_DATA to{.DestinationAddress = Ipv4ToNetwork(kPeer), .DestinationPort = kPeerPort};
    return SendWith(client, bytes, session != nullptr ? *session : to);
  }

  // The addresses given here are those of the IP layer alone; they don't change the ones already
  // summed into the bytes.
  size_t DeliverUdp(const std::vector<uint8_t>& bytes, uint32_t destination = kOurs, uint32_t source = kPeer) {
    return ip_.Deliver({.source = source, .destination = destination, .payload = bytes});
  }

  // Children that the layer holds besides the UDP service's own one. It is counted before any
  // client is configured, so later checks can expect exactly 1 + others_ when no client holds a
  // child.
  size_t others_ = 0;
};

TEST_F(Udp4Test, ADatagramLeavesWithItsPortsLengthAndAChecksumThatSumsWhole) {
  Client& client = Configured();
  const std::vector<uint8_t> payload = {'h', 'e', 'l', 'l', 'o'};
  const auto sent = Send(client, payload);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->destination, kPeer);
  EXPECT_EQ(sent->protocol, 17);
  ByteReader reader(sent->payload);
  const UdpHeader header = Must(UdpHeader::Parse(reader, sent->payload.size()));
  EXPECT_EQ(header.source_port, kPort);
  EXPECT_EQ(header.destination_port, kPeerPort);
  EXPECT_EQ(header.length, 8 + payload.size());
  // Summing the pseudo-header and the whole datagram, checksum field included, must give 0xFFFF in
  // one's complement. The receiver makes the same check.
  EXPECT_EQ(CombineChecksums(SumIpv4PseudoHeader(kOurs, kPeer, 17, header.length), ChecksumBlock(sent->payload)),
            0xFFFF);

  // A payload that makes the sum come out 0 is sent with 0xFFFF, since 0 says that there is none.
  const uint16_t rest = CombineChecksums(SumIpv4PseudoHeader(kOurs, kPeer, 17, 10),
                                         ChecksumBlock(std::vector<uint8_t>{0x0F, 0xA0, 0x13, 0x88, 0x00, 0x0A, 0, 0}));
  // rest is the sum of everything but the payload, with the checksum field as zero. In wire order
  // it is 0xA754, so the payload word 0x58AB fills the sum to 0xFFFF, whose complement is 0.
  const uint16_t word = static_cast<uint16_t>(0xFFFF - rest);
  // The low byte goes first because the sums take 16-bit words as they lie in little-endian
  // memory. The payload is thus 0x58, 0xAB.
  const auto zero_sum = Send(client, {static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8)});
  ASSERT_TRUE(zero_sum);
  // Bytes 6 and 7 of the UDP header are the checksum field.
  EXPECT_EQ(zero_sum->payload[6], 0xFF);
  EXPECT_EQ(zero_sum->payload[7], 0xFF);
}

TEST_F(Udp4Test, PortZeroTakesAFreeDynamicPortAndATakenPortIsRefusedUnlessSharingIsAllowed) {
  Client& first = Configured(StaticConfig(0));
  Client& second = Configured(StaticConfig(0));
  EFI_UDP4_CONFIG_DATA mode{};
  // The configuration asked for port 0, so the port actually taken can only be learnt by reading
  // the mode data back.
  EXPECT_OK(first.udp->GetModeData(first.udp, &mode, nullptr, nullptr, nullptr));
  const uint16_t first_port = mode.StationPort;
  EXPECT_OK(second.udp->GetModeData(second.udp, &mode, nullptr, nullptr, nullptr));
  // Dynamic ports run from 49152 to 65535.
  EXPECT_GT(first_port, 49151);
  EXPECT_GT(mode.StationPort, 49151);
  EXPECT_NE(first_port, mode.StationPort);

  Client& clash = NewClient();
  EFI_UDP4_CONFIG_DATA same = StaticConfig(first_port);
  // The refusal leaves this child unconfigured, so the same instance can try again below with a
  // single flag changed.
  EXPECT_EQ(clash.udp->Configure(clash.udp, &same), EFI_ACCESS_DENIED);
  // The flag on the newcomer is enough here: the first child was configured without it.
  same.AllowDuplicatePort = true;
  EXPECT_OK(clash.udp->Configure(clash.udp, &same));
}

TEST_F(Udp4Test, ConfigureRefusesBadAddressesAndChangesOfWhatIsFixed) {
  Client& client = NewClient();
  struct Case {
    const char* name;
    void (*change)(EFI_UDP4_CONFIG_DATA&);
  };
  const Case refused[] = {
      {"subnet address", [](EFI_UDP4_CONFIG_DATA& c) { c.StationAddress = Ipv4ToNetwork(0xC0000200); }},
      {"broken mask", [](EFI_UDP4_CONFIG_DATA& c) { c.SubnetMask = Ipv4ToNetwork(0xFF00FF00); }},
      {"multicast remote", [](EFI_UDP4_CONFIG_DATA& c) { c.RemoteAddress = Ipv4ToNetwork(0xE0000001); }},
      {"broadcast remote", [](EFI_UDP4_CONFIG_DATA& c) { c.RemoteAddress = Ipv4ToNetwork(0xFFFFFFFF); }},
  };
  for (const Case& test : refused) {
    // Each case starts from a valid configuration, so the one changed field is the only reason for
    // the refusal.
    EFI_UDP4_CONFIG_DATA config = StaticConfig();
    test.change(config);
    EXPECT_EQ(client.udp->Configure(client.udp, &config), EFI_INVALID_PARAMETER) << test.name;
  }
  // Still not started: none of the refused configurations took hold in part.
  EXPECT_EQ(client.udp->Transmit(client.udp, &client.transmit), EFI_NOT_STARTED);
  EXPECT_EQ(ip_.Children().size(), 1 + others_);  // The service's own; a refused configuration makes none.

  const EFI_UDP4_CONFIG_DATA config = StaticConfig();
  EXPECT_OK(client.udp->Configure(client.udp, &config));
  // A configured child accepts a new time to live while it runs, and the next datagram carries it.
  // Its station port is fixed until a reset, so that change gets EFI_ALREADY_STARTED.
  EFI_UDP4_CONFIG_DATA changed = config;
  changed.TimeToLive = 9;
  EXPECT_OK(client.udp->Configure(client.udp, &changed));
  EXPECT_EQ(Send(client, {1})->time_to_live, 9);
  changed.StationPort = kPort + 1;
  EXPECT_EQ(client.udp->Configure(client.udp, &changed), EFI_ALREADY_STARTED);

  // A receive is left pending so that the reset has something to abort.
  ASSERT_OK(Listen(client));
  // A null configuration resets the child: the waiting token completes with EFI_ABORTED, and the
  // IPv4 child behind it is given back.
  EXPECT_OK(client.udp->Configure(client.udp, nullptr));
  EXPECT_TRUE(client.received);
  EXPECT_EQ(client.receive.Status, EFI_ABORTED);
  EXPECT_EQ(ip_.Children().size(), 1 + others_);
}

TEST_F(Udp4Test, ADefaultAddressChildWaitsForTheInterfacesAddressAndSumsWithIt) {
  Client& client = NewClient();
  const EFI_UDP4_CONFIG_DATA config{.TimeToLive = 64, .UseDefaultAddress = true, .StationPort = kPort};
  // EFI_NO_MAPPING doesn't discard the configuration. Once the address is there, the send below
  // works without a second Configure.
  EXPECT_EQ(client.udp->Configure(client.udp, &config), EFI_NO_MAPPING);
  EXPECT_FALSE(Send(client, {1, 2}));
  EXPECT_EQ(last_send_, EFI_NO_MAPPING);
  ip_.SetAddress(kOurs);  // As DHCP gives it later.
  const auto sent = Send(client, {1, 2});
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->source, kOurs);
  // The pseudo-header must hold the address that arrived after Configure. The length 10 is 8
  // header bytes and 2 of payload.
  EXPECT_EQ(CombineChecksums(SumIpv4PseudoHeader(kOurs, kPeer, 17, 10), ChecksumBlock(sent->payload)), 0xFFFF);
  const EFI_IPv4_ADDRESS group = Ipv4ToNetwork(0xE0000123), unicast = Ipv4ToNetwork(kPeer);
  // Only a multicast address can be joined, so the peer's unicast address is refused before the
  // real group is tried.
  EXPECT_EQ(client.udp->Groups(client.udp, true, &unicast), EFI_INVALID_PARAMETER);
  EXPECT_OK(client.udp->Groups(client.udp, true, &group));
  ASSERT_OK(Listen(client));
  // The group stands both in the checksum's pseudo-header and as the IP destination, so the
  // datagram is valid for the group that the child joined.
  DeliverUdp(MakeUdpDatagram(kPeer, kPeerPort, 0xE0000123, kPort, {7}), 0xE0000123);
  ASSERT_TRUE(client.received);
  GiveBack(client);
}

TEST_F(Udp4Test, TransmitChecksItsTokenAndData) {
  Client& client = Configured();
  std::vector<uint8_t> bytes(8, 1);
  EFI_UDP4_SESSION_DATA to{.DestinationAddress = Ipv4ToNetwork(kPeer), .DestinationPort = kPeerPort};
  struct Case {
    const char* name;
    void (*change)(EFI_UDP4_TRANSMIT_DATA&, EFI_UDP4_SESSION_DATA&);
    EFI_STATUS status;
  };
  // Each case breaks one rule of an otherwise valid transmit. The longest UDP payload over IPv4 is
  // 65535 - 20 - 8 = 65507 bytes, so 65508 is the first length that is too long.
  const Case cases[] = {
      {"no length", [](EFI_UDP4_TRANSMIT_DATA& d, EFI_UDP4_SESSION_DATA&) { d.DataLength = 0; }, EFI_INVALID_PARAMETER},
      {"lengths disagree", [](EFI_UDP4_TRANSMIT_DATA& d, EFI_UDP4_SESSION_DATA&) { d.DataLength = 9; },
       EFI_INVALID_PARAMETER},
      {"no destination", [](EFI_UDP4_TRANSMIT_DATA& d, EFI_UDP4_SESSION_DATA&) { d.UdpSessionData = nullptr; },
       EFI_INVALID_PARAMETER},
      {"no port", [](EFI_UDP4_TRANSMIT_DATA&, EFI_UDP4_SESSION_DATA& s) { s.DestinationPort = 0; },
       EFI_INVALID_PARAMETER},
      {"broadcast source",
       [](EFI_UDP4_TRANSMIT_DATA&, EFI_UDP4_SESSION_DATA& s) { s.SourceAddress = Ipv4ToNetwork(0xFFFFFFFF); },
       EFI_INVALID_PARAMETER},
      {"too long",
       [](EFI_UDP4_TRANSMIT_DATA& d, EFI_UDP4_SESSION_DATA&) {
         // Both lengths change together; otherwise the case would fail as a disagreement of
         // lengths and not for its size.
         d.DataLength = d.FragmentTable[0].FragmentLength = 65508;
       },
       EFI_BAD_BUFFER_SIZE},
  };
  for (const Case& test : cases) {
    EFI_UDP4_SESSION_DATA session = to;
    // The buffer is as large as the largest fragment that a case claims, so no fragment describes
    // memory beyond it.
    bytes.resize(65508);
    // The data and session live for one round only. That suffices because each call is refused,
    // and a refused token isn't kept.
    EFI_UDP4_TRANSMIT_DATA data{
        .UdpSessionData = &session, .DataLength = 8, .FragmentCount = 1, .FragmentTable = {{8, bytes.data()}}};
    test.change(data, session);
    client.transmit.Packet.TxData = &data;
    EXPECT_EQ(client.udp->Transmit(client.udp, &client.transmit), test.status) << test.name;
  }
  EXPECT_TRUE(ip_.sent.empty());
}

TEST_F(Udp4Test, ADatagramGoesToTheChildOfItsPortAcrossFragmentsAndIsGivenBack) {
  Client& client = Configured();
  // The neighbouring port listens too, so a datagram handed to the wrong child would show.
  Client& other = Configured(StaticConfig(kPort + 1));
  ASSERT_OK(Listen(client));
  ASSERT_OK(Listen(other));
  const std::vector<uint8_t> payload = {1, 2, 3, 4, 5, 6, 7};
  // The header's length is 8 + 7 = 15, but 16 bytes are delivered. The received payload must stop
  // at the header's length.
  std::vector<uint8_t> padded = UdpDatagram(kPeerPort, kPort, payload);
  padded.push_back(0xEE);  // Behind the length that the header gives: not the payload's.
  DeliverUdp(padded);
  ASSERT_TRUE(client.received);
  EXPECT_FALSE(other.received);
  ASSERT_OK(client.receive.Status);
  EXPECT_EQ(ReceivedBytes(client), payload);
  const EFI_UDP4_SESSION_DATA& session = client.receive.Packet.RxData->UdpSession;
  EXPECT_EQ(Ipv4ToHost(session.SourceAddress), kPeer);
  EXPECT_EQ(session.SourcePort, kPeerPort);
  EXPECT_EQ(session.DestinationPort, kPort);
  // The receiver reads the IP layer's own buffers, so that layer's datagram stays outstanding
  // until the client gives it back.
  EXPECT_EQ(ip_.Outstanding(), 1U);
  GiveBack(client);
  EXPECT_EQ(ip_.Outstanding(), 0U);
}

TEST_F(Udp4Test, DatagramsWithABadLengthOrChecksumAreDroppedAndAZeroChecksumPasses) {
  Client& client = Configured();
  const std::vector<uint8_t> good = UdpDatagram(kPeerPort, kPort, {9, 9, 9, 9});
  struct Case {
    const char* name;
    void (*change)(std::vector<uint8_t>&);
    bool taken;
  };
  // Byte 5 is the low byte of the length, which is 8 + 4 = 12 as sent: 7 is less than a header,
  // and 13 is one more than what arrived. Bytes 6 and 7 are the checksum, where zero means that
  // none was computed. Byte 9 lies in the payload, so only the checksum can reveal its change.
  const Case cases[] = {
      {"as sent", [](std::vector<uint8_t>&) {}, true},
      {"no checksum", [](std::vector<uint8_t>& d) { d[6] = d[7] = 0; }, true},
      {"flipped byte", [](std::vector<uint8_t>& d) { d[9] ^= 1; }, false},
      {"length below the header", [](std::vector<uint8_t>& d) { d[5] = 7; }, false},
      {"length past the datagram", [](std::vector<uint8_t>& d) { d[5] = 13; }, false},
      {"cut header", [](std::vector<uint8_t>& d) { d.resize(5); }, false},
  };
  for (const Case& test : cases) {
    std::vector<uint8_t> bytes = good;
    test.change(bytes);
    // Each round posts the same token anew. A taken datagram has completed it; after a dropped one
    // it is still pending and must be cancelled before the next round.
    ASSERT_OK(Listen(client));
    DeliverUdp(bytes);
    EXPECT_EQ(client.received, test.taken) << test.name;
    if (client.received)
      GiveBack(client);
    else
      EXPECT_OK(client.udp->Cancel(client.udp, &client.receive));
  }
  EXPECT_EQ(ip_.Outstanding(), 0U);
  EXPECT_TRUE(ip_.sent.empty());  // Bad datagrams draw no answer.
}

TEST_F(Udp4Test, NoListenerDrawsOnePortUnreachableQuotingTheDatagramButABroadcastDrawsNone) {
  // Two children are configured and neither has port 7777. The single answer below shows that the
  // service replies once per datagram and not once per child.
  Configured();
  Configured(StaticConfig(kPort + 1));
  const std::vector<uint8_t> datagram = UdpDatagram(kPeerPort, 7777, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  DeliverUdp(datagram);
  ASSERT_EQ(ip_.sent.size(), 1U);
  const FakeIp4::Datagram answer = ip_.sent.front();
  // The answer was copied first. Clearing the list lets the later check see only what the
  // broadcasts draw.
  ip_.sent.clear();
  EXPECT_EQ(answer.protocol, 1);
  EXPECT_EQ(answer.source, kOurs);
  EXPECT_EQ(answer.destination, kPeer);
  ByteReader reader(answer.payload);
  const Icmp4Message message = Must(Icmp4Message::Parse(reader));
  EXPECT_EQ(message.type, kIcmp4DestinationUnreachable);
  // Code 3 is port unreachable.
  EXPECT_EQ(message.code, 3);
  ASSERT_TRUE(message.quoted);
  EXPECT_EQ(message.quoted->destination, kOurs);
  // The quote holds the IP header and the first 8 bytes behind it. Here that is just the UDP
  // header, which is enough for the sender to find its port.
  EXPECT_EQ(ToVector(message.quoted_payload), std::vector<uint8_t>(datagram.begin(), datagram.begin() + 8));

  DeliverUdp(datagram, 0xFFFFFFFF);
  DeliverUdp(datagram, 0xC00002FF);
  EXPECT_TRUE(ip_.sent.empty());
  EXPECT_EQ(ip_.Outstanding(), 0U);
}

TEST_F(Udp4Test, AnIcmpErrorAboutTheChildsDatagramCompletesItsNextReceive) {
  EFI_UDP4_CONFIG_DATA connected = StaticConfig();
  connected.RemoteAddress = Ipv4ToNetwork(kOther);
  connected.RemotePort = 53;
  Client& client = Configured(connected);
  // Builds the ICMP message that a host sends back when it refuses a datagram of ours: a quoted
  // 20-byte IP header and 8-byte UDP header, hence the total length 28. The quoted source is our
  // side, so source_port decides which child the error concerns.
  const auto error_about = [&](uint16_t source_port) {
    const std::vector<uint8_t> quoted_udp = {
        static_cast<uint8_t>(source_port >> 8), static_cast<uint8_t>(source_port), 0, 53, 0, 8, 0, 0};
    Ipv4Header quoted{.total_length = 28, .time_to_live = 64, .protocol = 17, .source = kOurs, .destination = kOther};
    std::vector<uint8_t> body(20);
    ByteWriter header_writer(body);
    EXPECT_OK(quoted.Write(header_writer));
    body.insert(body.end(), quoted_udp.begin(), quoted_udp.end());
    const Icmp4Message message{.type = kIcmp4DestinationUnreachable, .code = 3, .body = body};
    std::vector<uint8_t> bytes(message.Size());
    ByteWriter writer(bytes);
    message.Write(writer);
    // The layer reports the packet with EFI_ICMP_ERROR, so its payload is the ICMP message and not
    // a UDP datagram.
    return ip_.Deliver({.source = kOther, .destination = kOurs, .payload = bytes, .status = EFI_ICMP_ERROR});
  };
  ASSERT_OK(Listen(client));
  error_about(kPort + 1);  // Another port's.
  EXPECT_FALSE(client.received);
  error_about(kPort);
  ASSERT_TRUE(client.received);
  EXPECT_EQ(client.receive.Status, EFI_ICMP_ERROR);
  // An error completes the token without data. The client has nothing to give back, so the service
  // must return the ICMP packet itself.
  EXPECT_EQ(client.receive.Packet.RxData, nullptr);
  EXPECT_EQ(ip_.Outstanding(), 0U);
}

TEST_F(Udp4Test, AFullQueueLetsTheOldestGoAndAReceiveTimeoutDropsWhatWaits) {
  EFI_UDP4_CONFIG_DATA config = StaticConfig();
  // The time-out is in microseconds: 2.5 seconds.
  config.ReceiveTimeout = 2500000;
  Client& client = Configured(config);
  for (uint8_t mark = 0; mark < 70; ++mark) {
    // The fake layer keeps nothing, so each arrives while the child's receive is posted again.
    DeliverUdp(UdpDatagram(kPeerPort, kPort, {mark}));
  }
  // The queue holds 64 datagrams. Of the 70 marked 0 to 69, the six oldest, 0 to 5, have gone back
  // to the layer, so 6 is the next to be received.
  EXPECT_EQ(ip_.Outstanding(), 64U);
  ASSERT_OK(Listen(client));
  // A receive posted while datagrams wait completes at once, without a new arrival.
  ASSERT_TRUE(client.received);
  EXPECT_EQ(ReceivedBytes(client), std::vector<uint8_t>{6});
  GiveBack(client);
  // 3.5 seconds is well past the time-out of 2.5, so the 63 datagrams still queued are released
  // with no receive posted.
  machine_.RunFor(Seconds(3) + Milliseconds(500));
  EXPECT_EQ(ip_.Outstanding(), 0U);
  ASSERT_OK(Listen(client));
  EXPECT_FALSE(client.received);
}

TEST_F(Udp4Test, DestroyingChildrenAndStoppingGiveEverythingBack) {
  // Measured with the service running but no client yet, so it is the level that the destroyed
  // children must return to.
  const size_t pool = machine_.PoolInUse();
  {
    Client& client = Configured();
    ASSERT_OK(Listen(client));
    DeliverUdp(UdpDatagram(kPeerPort, kPort, {1}));
    ASSERT_TRUE(client.received);
    Client& waiting = Configured(StaticConfig(kPort + 2));
    // No receive is posted for this child, so its datagram stays in the queue. Destroying the
    // child must give that one back, which takes the count from 2 to 1.
    DeliverUdp(UdpDatagram(kPeerPort, kPort + 2, {2}));
    EXPECT_EQ(ip_.Outstanding(), 2U);
    EXPECT_OK(binding_->DestroyChild(binding_, waiting.handle));
    // The handle is no longer a child of this service, so a second destruction is refused.
    EXPECT_EQ(binding_->DestroyChild(binding_, waiting.handle), EFI_UNSUPPORTED);
    // A delivered datagram stays the receiver's after its child went.
    EXPECT_OK(binding_->DestroyChild(binding_, client.handle));
    EXPECT_EQ(ip_.Outstanding(), 1U);
    GiveBack(client);
    EXPECT_EQ(ip_.Outstanding(), 0U);
    clients_.clear();
  }
  EXPECT_EQ(ip_.Children().size(), 1 + others_);
  EXPECT_EQ(machine_.PoolInUse(), pool);
  // A configured child is alive when the lower layer leaves, so the teardown has to deal with it
  // as well.
  Configured();
  // The layer below takes its children away: the service's own goes first, and the service with it.
  EXPECT_OK(BootServices().DisconnectController(ip_.Children().front()->handle, nullptr, nullptr));
  EXPECT_FALSE(HasProtocol(ip_.Controller(), EFI_UDP4_PROTOCOL::kServiceBindingGuid));
  EXPECT_EQ(ip_.Children().size(), others_);
  clients_.clear();
  // The earlier level still included the service's own memory. With the service gone, the use must
  // fall below it.
  EXPECT_LT(machine_.PoolInUse(), pool);
}

}  // namespace
}  // namespace lumvo::tests
