// The IPv6 layer on the virtio card of the test's wire, under the core's managed network, with the discovery side
// played: echo requests are answered, a child sends and receives through the link, long datagrams leave in fragments
// and arrive whole, and what a peer's odd headers draw back.
#include <gtest/gtest.h>

#include <list>

#include "base/net/address.h"
#include "base/net/checksum.h"
#include "base/net/layer_utilities.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "firmware_core/devices/virtio/network.h"
#include "network/ipv6/driver.h"
#include "network/ipv6/ipsec.h"
#include "tests/hosted/network/ipv6/fake_discovery.h"
#include "tests/support/check.h"
#include "tests/support/hosted/fake_network.h"
#include "tests/support/hosted/machine.h"
#include "tests/support/network/fake_ipsec.h"
#include "uefi/protocol/ip6.h"
#include "uefi/protocol/ipsec.h"

namespace lumvo::tests {
namespace {

using network::ipv6::SameIpv6Address;

constexpr EthernetAddress kPeerMac = {0x52, 0x55, 0x0A, 0x00, 0x02, 0x02};
constexpr EFI_IPv6_ADDRESS kPeer{{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};
constexpr EFI_IPv6_ADDRESS kGlobal{{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}};
constexpr EFI_IPv6_ADDRESS kGlobalPeer{{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
constexpr EFI_IPv6_ADDRESS kAllNodes{{0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
constexpr uint64_t kTick = Milliseconds(30);
constexpr uint8_t kHopByHop = 0, kRouting = 43, kFragment = 44, kDestinationOptions = 60, kUdp = 17, kIcmp = 58;

EFI_MAC_ADDRESS Mac(const EthernetAddress& address) {
  EFI_MAC_ADDRESS mac{};
  std::ranges::copy(address, mac.Addr);
  return mac;
}

// An IPv6 datagram as a peer builds it: the header, the extension headers, then the upper-layer bytes.
Frame Datagram(const EFI_IPv6_ADDRESS& source, const EFI_IPv6_ADDRESS& destination, uint8_t next_header,
               const Frame& extension_headers, const Frame& payload) {
  Frame bytes(Ipv6Header::kSize);
  ByteWriter writer(bytes);
  Ipv6Header{.payload_length = static_cast<uint16_t>(extension_headers.size() + payload.size()),
             .next_header = next_header,
             .hop_limit = 64,
             .source = source,
             .destination = destination}
      .Write(writer);
  bytes.insert(bytes.end(), extension_headers.begin(), extension_headers.end());
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

// An ICMPv6 message with its checksum for the two addresses.
Frame Icmp(const EFI_IPv6_ADDRESS& source, const EFI_IPv6_ADDRESS& destination, uint8_t type, uint8_t code,
           const Frame& body) {
  Frame message = {type, code, 0, 0};
  message.insert(message.end(), body.begin(), body.end());
  const uint16_t field = ChecksumField(CombineChecksums(
      ChecksumBlock(message), SumIpv6PseudoHeader(source, destination, kIcmp, static_cast<uint32_t>(message.size()))));
  MemoryMove(MutableBytes(message).subspan(2, 2), BytesOf(field));
  return message;
}

Frame EchoBody(uint16_t identifier, uint16_t sequence, size_t data = 8) {
  Frame body = {static_cast<uint8_t>(identifier >> 8), static_cast<uint8_t>(identifier),
                static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence)};
  for (size_t index = 0; index < data; ++index) body.push_back(static_cast<uint8_t>(index));
  return body;
}

// A frame that the firmware sent, taken apart.
struct Sent {
  explicit Sent(const Frame& frame) : destination_mac(), bytes(frame.begin() + 14, frame.end()) {
    std::copy_n(frame.begin(), 6, destination_mac.begin());
    ByteReader reader(bytes);
    header = Must(Ipv6Header::Parse(reader));
  }
  Bytes Payload() const { return Bytes(bytes).subspan(Ipv6Header::kSize); }
  // The upper-layer bytes behind this many bytes of extension headers.
  Frame Upper(size_t extension = 0) const {
    const Bytes upper = Payload().subspan(extension);
    return {upper.begin(), upper.end()};
  }
  bool IcmpChecksumHolds(size_t extension = 0) const {
    const Frame message = Upper(extension);
    return CombineChecksums(ChecksumBlock(message), SumIpv6PseudoHeader(header.source, header.destination, kIcmp,
                                                                        static_cast<uint32_t>(message.size()))) ==
           0xFFFF;
  }

  EthernetAddress destination_mac;
  Frame bytes;
  Ipv6Header header;
};

struct Completion {
  Completion() { EXPECT_OK(BootServices().CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Set, &done, &event)); }
  ~Completion() { Ignore(BootServices().CloseEvent(event)); }
  static void Set(EFI_EVENT, void* flag) { *static_cast<bool*>(flag) = true; }
  bool done = false;
  EFI_EVENT event = nullptr;
};

class Ipv6Layer : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_OK(firmware_core::devices::virtio::InstallNetworkDriver(ImageHandle()));
    // Each machine watches for IPsec anew: what the image's globals remember of one is gone with it.
    ASSERT_OK(network::ipv6::WatchForIp6Ipsec());
    ASSERT_OK(network::ipv6::InstallIp6Driver(ImageHandle(), FakeDiscovery::Make));
    ASSERT_OK(BootServices().ConnectController(card_.Handle(), nullptr, nullptr, true));
    const auto handles = Must(HandlesWith(EFI_IP6_PROTOCOL::kServiceBindingGuid));
    ASSERT_EQ(handles.size(), 1U);
    nic_ = handles[0];
    binding_ =
        static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(Must(ProtocolOn(nic_, EFI_IP6_PROTOCOL::kServiceBindingGuid)));
    discovery_ = FakeDiscovery::last;
    ASSERT_NE(discovery_, nullptr);
    discovery_->neighbours[FakeDiscovery::Key(kPeer)] = Mac(kPeerMac);
    machine_.RunFor(kTick);
    card_.TakeSent();
  }

  void TearDown() override {
    for (const EFI_HANDLE child : children_) Ignore(binding_->DestroyChild(binding_, child));
  }

  void Put(const Frame& datagram, const EthernetAddress& to = FakeNetworkCard::kMac) {
    card_.Put(EthernetFrame(to, kPeerMac, kEtherTypeIpv6, datagram));
    machine_.RunFor(kTick);
  }

  std::vector<Sent> TakeSent() {
    std::vector<Sent> sent;
    for (const Frame& frame : card_.TakeSent()) {
      if (frame.size() >= 14 + Ipv6Header::kSize && frame[12] == 0x86 && frame[13] == 0xDD) sent.emplace_back(frame);
    }
    return sent;
  }

  EFI_IP6_PROTOCOL* NewChild(const EFI_IP6_CONFIG_DATA& configuration) {
    EFI_HANDLE child = nullptr;
    EXPECT_OK(binding_->CreateChild(binding_, &child));
    children_.push_back(child);
    EFI_IP6_PROTOCOL* ip = Must(ProtocolOn<EFI_IP6_PROTOCOL>(child));
    EXPECT_OK(ip->Configure(ip, &configuration));
    return ip;
  }

  static EFI_IP6_CONFIG_DATA EchoChild() {
    return {.DefaultProtocol = kIcmp, .DestinationAddress = kPeer, .StationAddress = kOurLinkLocal, .HopLimit = 64};
  }

  Machine machine_;
  FakeNetworkCard card_;
  EFI_HANDLE nic_ = nullptr;
  EFI_SERVICE_BINDING_PROTOCOL* binding_ = nullptr;
  FakeDiscovery* discovery_ = nullptr;
  std::vector<EFI_HANDLE> children_;
};

TEST_F(Ipv6Layer, JoinsTheAllNodesGroupAndAnswersEchoRequests) {
  EXPECT_TRUE(discovery_->IsGroupJoined(kAllNodes));
  const Frame body = EchoBody(0x1234, 1);
  Put(Datagram(kPeer, kOurLinkLocal, kIcmp, {}, Icmp(kPeer, kOurLinkLocal, ICMP_V6_ECHO_REQUEST, 0, body)));
  auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].destination_mac, kPeerMac);
  EXPECT_TRUE(SameIpv6Address(sent[0].header.source, kOurLinkLocal));
  EXPECT_TRUE(SameIpv6Address(sent[0].header.destination, kPeer));
  EXPECT_EQ(sent[0].header.next_header, kIcmp);
  EXPECT_EQ(sent[0].header.hop_limit, 255);
  const Frame reply = sent[0].Upper();
  EXPECT_EQ(reply[0], ICMP_V6_ECHO_REPLY);
  EXPECT_EQ(Frame(reply.begin() + 4, reply.end()), body);
  EXPECT_TRUE(sent[0].IcmpChecksumHolds());

  // To the all-nodes group, through the link's multicast filter, answered from the link-local address.
  Put(Datagram(kPeer, kAllNodes, kIcmp, {}, Icmp(kPeer, kAllNodes, ICMP_V6_ECHO_REQUEST, 0, body)),
      {0x33, 0x33, 0, 0, 0, 1});
  sent = TakeSent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_TRUE(SameIpv6Address(sent[0].header.source, kOurLinkLocal));
}

// A damaged checksum, another code, a multicast source or a truncated frame draw nothing, and reception goes on.
TEST_F(Ipv6Layer, OnlyWellFormedRequestsAreAnswered) {
  Frame damaged = Icmp(kPeer, kOurLinkLocal, ICMP_V6_ECHO_REQUEST, 0, EchoBody(1, 1));
  damaged[5] ^= 1;
  Frame truncated =
      Datagram(kPeer, kOurLinkLocal, kIcmp, {}, Icmp(kPeer, kOurLinkLocal, ICMP_V6_ECHO_REQUEST, 0, EchoBody(1, 1)));
  truncated.resize(truncated.size() - 2);
  for (const Frame& datagram :
       {Datagram(kPeer, kOurLinkLocal, kIcmp, {}, damaged),
        Datagram(kPeer, kOurLinkLocal, kIcmp, {}, Icmp(kPeer, kOurLinkLocal, ICMP_V6_ECHO_REQUEST, 1, EchoBody(1, 1))),
        Datagram(kAllNodes, kOurLinkLocal, kIcmp, {}, Icmp(kAllNodes, kOurLinkLocal, ICMP_V6_ECHO_REQUEST, 0, {})),
        truncated}) {
    Put(datagram);
    EXPECT_TRUE(TakeSent().empty());
  }
  // Link padding behind the datagram is no fault.
  Frame padded =
      Datagram(kPeer, kOurLinkLocal, kIcmp, {}, Icmp(kPeer, kOurLinkLocal, ICMP_V6_ECHO_REQUEST, 0, EchoBody(1, 2)));
  padded.insert(padded.end(), 4, 0);
  Put(padded);
  EXPECT_EQ(TakeSent().size(), 1U);
}

TEST_F(Ipv6Layer, AChildTradesEchoMessagesThroughTheLink) {
  EFI_IP6_PROTOCOL* ip = NewChild(EchoChild());
  Frame request = {ICMP_V6_ECHO_REQUEST, 0, 0, 0};
  const Frame body = EchoBody(7, 1);
  request.insert(request.end(), body.begin(), body.end());
  EFI_IP6_TRANSMIT_DATA transmit{.DataLength = static_cast<uint32_t>(request.size()), .FragmentCount = 1};
  transmit.FragmentTable[0] = {static_cast<uint32_t>(request.size()), request.data()};
  Completion sent_done;
  EFI_IP6_COMPLETION_TOKEN send{.Event = sent_done.event, .Status = EFI_NOT_READY, .Packet = {.TxData = &transmit}};
  ASSERT_OK(ip->Transmit(ip, &send));
  machine_.RunFor(kTick);
  EXPECT_TRUE(sent_done.done);
  EXPECT_OK(send.Status);
  auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].header.hop_limit, 64);
  EXPECT_TRUE(sent[0].IcmpChecksumHolds());

  Completion received;
  EFI_IP6_COMPLETION_TOKEN receive{.Event = received.event, .Status = EFI_NOT_READY, .Packet = {}};
  ASSERT_OK(ip->Receive(ip, &receive));
  const Frame reply = Icmp(kPeer, kOurLinkLocal, ICMP_V6_ECHO_REPLY, 0, body);
  Put(Datagram(kPeer, kOurLinkLocal, kIcmp, {}, reply));
  ASSERT_TRUE(received.done);
  ASSERT_OK(receive.Status);
  const EFI_IP6_RECEIVE_DATA& data = *receive.Packet.RxData;
  EXPECT_EQ(data.HeaderLength, Ipv6Header::kSize);
  EXPECT_TRUE(SameIpv6Address(data.Header->SourceAddress, kPeer));
  ASSERT_EQ(data.FragmentCount, 1U);
  const auto* bytes = static_cast<const uint8_t*>(data.FragmentTable[0].FragmentBuffer);
  EXPECT_EQ(Frame(bytes, bytes + data.DataLength), reply);
  const size_t pool = machine_.PoolInUse();
  ASSERT_OK(BootServices().SignalEvent(data.RecycleSignal));
  EXPECT_LT(machine_.PoolInUse(), pool);
}

// 1500 bytes leave as 1232 and 268 under one identification; fragments that arrive in reverse order reach the child
// whole.
TEST_F(Ipv6Layer, LongDatagramsGoInFragmentsAndComeBackWhole) {
  EFI_IP6_CONFIG_DATA configuration = EchoChild();
  configuration.DefaultProtocol = kUdp;
  EFI_IP6_PROTOCOL* ip = NewChild(configuration);
  Frame data(1500);
  for (size_t index = 0; index < data.size(); ++index) data[index] = static_cast<uint8_t>(index * 7);
  data[6] = 1;  // A checksum of the caller's own, which stays.
  EFI_IP6_TRANSMIT_DATA transmit{.DataLength = 1500, .FragmentCount = 1};
  transmit.FragmentTable[0] = {1500, data.data()};
  Completion sent_done;
  EFI_IP6_COMPLETION_TOKEN send{.Event = sent_done.event, .Status = EFI_NOT_READY, .Packet = {.TxData = &transmit}};
  ASSERT_OK(ip->Transmit(ip, &send));
  machine_.RunFor(kTick);
  EXPECT_TRUE(sent_done.done);
  const auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 2U);
  for (const Sent& fragment : sent) EXPECT_EQ(fragment.header.next_header, kFragment);
  const Bytes first = sent[0].Payload();
  const Bytes second = sent[1].Payload();
  EXPECT_EQ(first.size(), 8U + 1232);
  EXPECT_EQ(second.size(), 8U + 268);
  EXPECT_EQ(first[0], kUdp);
  EXPECT_EQ(first[3] & 1, 1);                     // More fragments.
  EXPECT_EQ((second[2] << 8 | second[3]), 1232);  // At 1232, the last.
  EXPECT_TRUE(BytesEqual(first.subspan(4, 4), second.subspan(4, 4)));
  EXPECT_EQ(Frame(first.begin() + 8, first.end()), Frame(data.begin(), data.begin() + 1232));

  Completion received;
  EFI_IP6_COMPLETION_TOKEN receive{.Event = received.event, .Status = EFI_NOT_READY, .Packet = {}};
  ASSERT_OK(ip->Receive(ip, &receive));
  const auto fragment = [&](uint16_t offset, bool more, size_t from, size_t length) {
    Frame header = {
        kUdp, 0,   static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>((offset & 0xF8) | (more ? 1 : 0)), 0, 0,
        0x12, 0x34};
    Put(Datagram(kPeer, kOurLinkLocal, kFragment, header, Frame(data.begin() + from, data.begin() + from + length)));
  };
  fragment(1000, false, 1000, 500);
  EXPECT_FALSE(received.done);
  fragment(0, true, 0, 1000);
  ASSERT_TRUE(received.done);
  ASSERT_OK(receive.Status);
  const EFI_IP6_RECEIVE_DATA& whole = *receive.Packet.RxData;
  EXPECT_EQ(whole.HeaderLength, Ipv6Header::kSize);
  EXPECT_EQ(whole.Header->NextHeader, kUdp);
  EXPECT_EQ(std::byteswap(whole.Header->PayloadLength), 1500);
  Frame joined;
  for (const EFI_IP6_FRAGMENT_DATA& piece : std::span(whole.FragmentTable, whole.FragmentCount)) {
    const auto* bytes = static_cast<const uint8_t*>(piece.FragmentBuffer);
    joined.insert(joined.end(), bytes, bytes + piece.FragmentLength);
  }
  EXPECT_EQ(joined, data);
  ASSERT_OK(BootServices().SignalEvent(whole.RecycleSignal));
}

// What odd headers draw back: a parameter problem quoting the datagram as it came, with the code and pointer of the
// fault; to a group only where the option's type asks for it.
TEST_F(Ipv6Layer, OddHeadersDrawParameterProblems) {
  struct Case {
    const char* name;
    uint8_t next_header;
    Frame headers;
    uint8_t code;
    uint32_t pointer;
  };
  const Case cases[] = {
      {"routing with a segment left", kRouting, {kUdp, 0, 0, 1, 0, 0, 0, 0}, 0, 42},
      {"hop-by-hop after destination options",
       kDestinationOptions,
       {kHopByHop, 0, 1, 4, 0, 0, 0, 0, kUdp, 0, 1, 4, 0, 0, 0, 0},
       1,
       40},
      {"an option that asks to be told", kHopByHop, {kUdp, 0, 0x80, 4, 0, 0, 0, 0}, 2, 42},
      {"an unknown next header", 99, {}, 1, 6},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Frame datagram = Datagram(kPeer, kOurLinkLocal, test.next_header, test.headers, Frame(8, 0));
    Put(datagram);
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1U);
    const Frame message = sent[0].Upper();
    EXPECT_EQ(message[0], ICMP_V6_PARAMETER_PROBLEM);
    EXPECT_EQ(message[1], test.code);
    EXPECT_EQ(uint32_t{message[4]} << 24 | message[5] << 16 | message[6] << 8 | message[7], test.pointer);
    EXPECT_EQ(Frame(message.begin() + 8, message.end()), datagram);
    EXPECT_TRUE(sent[0].IcmpChecksumHolds());
  }
  // An option whose type says "not to groups" draws nothing from a group; a skippable one passes as padding.
  Put(Datagram(kPeer, kAllNodes, kHopByHop, {kUdp, 0, 0xC0, 4, 0, 0, 0, 0}, Frame(8, 0)), {0x33, 0x33, 0, 0, 0, 1});
  EXPECT_TRUE(TakeSent().empty());
  Put(Datagram(kPeer, kOurLinkLocal, kHopByHop, {kIcmp, 0, 0x1F, 2, 0, 0, 1, 0},
               Icmp(kPeer, kOurLinkLocal, ICMP_V6_ECHO_REQUEST, 0, EchoBody(1, 1))));
  const auto answered = TakeSent();
  ASSERT_EQ(answered.size(), 1U);
  EXPECT_EQ(answered[0].Upper()[0], ICMP_V6_ECHO_REPLY);
}

// A lone first fragment: at the 61st second a time exceeded, code 1, quoting it, and the table is empty again.
TEST_F(Ipv6Layer, AnIncompleteDatagramExpiresWithTimeExceeded) {
  const Frame first = Datagram(kPeer, kOurLinkLocal, kFragment, {kUdp, 0, 0, 1, 0, 0, 0, 9}, Frame(64, 5));
  Put(first);
  const size_t pool = machine_.PoolInUse();
  machine_.RunFor(Seconds(59));
  EXPECT_TRUE(TakeSent().empty());
  machine_.RunFor(Seconds(3));
  const auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1U);
  const Frame message = sent[0].Upper();
  EXPECT_EQ(message[0], ICMP_V6_TIME_EXCEEDED);
  EXPECT_EQ(message[1], ICMP_V6_TIMEOUT_REASSEMBLE);
  EXPECT_EQ(Frame(message.begin() + 8, message.end()), first);
  EXPECT_LT(machine_.PoolInUse(), pool);
}

// After a Packet Too Big below the minimum MTU, datagrams to that destination carry an atomic fragment header; one
// at or above it changes nothing.
TEST_F(Ipv6Layer, APacketTooBigBringsAtomicFragments) {
  discovery_->AddOnLinkAddress(kGlobal, 64);
  discovery_->neighbours[FakeDiscovery::Key(kGlobalPeer)] = Mac(kPeerMac);
  EFI_IP6_CONFIG_DATA configuration = EchoChild();
  configuration.DefaultProtocol = kUdp;
  configuration.StationAddress = kGlobal;
  configuration.DestinationAddress = kGlobalPeer;
  EFI_IP6_PROTOCOL* ip = NewChild(configuration);
  Frame data(16, 1);
  const auto send = [&] {
    EFI_IP6_TRANSMIT_DATA transmit{.DataLength = 16, .FragmentCount = 1};
    transmit.FragmentTable[0] = {16, data.data()};
    Completion done;
    EFI_IP6_COMPLETION_TOKEN token{.Event = done.event, .Status = EFI_NOT_READY, .Packet = {.TxData = &transmit}};
    EXPECT_OK(ip->Transmit(ip, &token));
    machine_.RunFor(kTick);
    auto sent = TakeSent();
    EXPECT_EQ(sent.size(), 1U);
    return sent.empty() ? Frame() : sent[0].bytes;
  };
  const auto too_big = [&](uint32_t mtu) {
    const Frame quoted = Datagram(kGlobal, kGlobalPeer, kUdp, {}, Frame(16, 1));
    Frame body = {static_cast<uint8_t>(mtu >> 24), static_cast<uint8_t>(mtu >> 16), static_cast<uint8_t>(mtu >> 8),
                  static_cast<uint8_t>(mtu)};
    body.insert(body.end(), quoted.begin(), quoted.end());
    Put(Datagram(kGlobalPeer, kGlobal, kIcmp, {}, Icmp(kGlobalPeer, kGlobal, ICMP_V6_PACKET_TOO_BIG, 0, body)));
  };
  too_big(1500);
  Frame after = send();
  ASSERT_EQ(after.size(), Ipv6Header::kSize + 16);
  EXPECT_EQ(after[6], kUdp);
  too_big(1000);
  after = send();
  ASSERT_EQ(after.size(), Ipv6Header::kSize + 8 + 16);
  EXPECT_EQ(after[6], kFragment);
  const Bytes fragment_header = Bytes(after).subspan(Ipv6Header::kSize, 8);
  EXPECT_EQ(fragment_header[0], kUdp);
  EXPECT_EQ(fragment_header[2], 0);
  EXPECT_EQ(fragment_header[3], 0);  // Offset 0, the only fragment.
}

// A flood of first fragments, each of its own datagram, keeps the table to its bounds, and the pool comes back once
// they expire; echo still works.
TEST_F(Ipv6Layer, AFloodOfFragmentsStaysWithinBounds) {
  // The link's own buffers grow with a burst of sends once: the baseline is taken after one.
  for (uint16_t sequence = 0; sequence < 64; ++sequence) {
    card_.Put(EthernetFrame(FakeNetworkCard::kMac, kPeerMac, kEtherTypeIpv6,
                            Datagram(kPeer, kOurLinkLocal, kIcmp, {},
                                     Icmp(kPeer, kOurLinkLocal, ICMP_V6_ECHO_REQUEST, 0, EchoBody(1, sequence)))));
  }
  machine_.RunFor(kTick);
  EXPECT_EQ(TakeSent().size(), 64U);
  const size_t pool = machine_.PoolInUse();
  for (uint32_t id = 0; id < 500; ++id) {
    const Frame header = {kUdp,
                          0,
                          0,
                          1,
                          static_cast<uint8_t>(id >> 24),
                          static_cast<uint8_t>(id >> 16),
                          static_cast<uint8_t>(id >> 8),
                          static_cast<uint8_t>(id)};
    card_.Put(EthernetFrame(FakeNetworkCard::kMac, kPeerMac, kEtherTypeIpv6,
                            Datagram(kPeer, kOurLinkLocal, kFragment, header, Frame(1000, 3))));
    if (id % 16 == 15) machine_.RunFor(kTick);
  }
  machine_.RunFor(kTick);
  // The held frames are the card's buffers: at most what the table's bound lets it keep.
  EXPECT_LE(machine_.PoolInUse(), pool + 400 * 1024);
  machine_.RunFor(Seconds(62));
  // Each datagram that the table kept is told of.
  EXPECT_EQ(TakeSent().size(), 64U);
  EXPECT_EQ(machine_.PoolInUse(), pool);
  Put(Datagram(kPeer, kOurLinkLocal, kIcmp, {}, Icmp(kPeer, kOurLinkLocal, ICMP_V6_ECHO_REQUEST, 0, EchoBody(1, 1))));
  EXPECT_EQ(TakeSent().size(), 1U);
}

// The NIC disconnected and connected again, with a child whose datagram waits: each time everything goes, and the
// service comes back whole.
TEST_F(Ipv6Layer, StopAndStartAgainLeaveNothingBehind) {
  size_t pool = 0;
  for (int round = 0; round < 3; ++round) {
    EFI_IP6_CONFIG_DATA configuration = EchoChild();
    configuration.DestinationAddress = {{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}};
    EFI_IP6_PROTOCOL* ip = NewChild(configuration);
    Frame data(16, 1);
    EFI_IP6_TRANSMIT_DATA transmit{.DataLength = 16, .FragmentCount = 1};
    transmit.FragmentTable[0] = {16, data.data()};
    Completion done;
    EFI_IP6_COMPLETION_TOKEN token{.Event = done.event, .Status = EFI_NOT_READY, .Packet = {.TxData = &transmit}};
    ASSERT_OK(ip->Transmit(ip, &token));
    ASSERT_OK(BootServices().DisconnectController(card_.Handle(), nullptr, nullptr));
    children_.clear();
    EXPECT_TRUE(done.done);
    EXPECT_EQ(token.Status, EFI_ABORTED);
    EXPECT_TRUE(Must(HandlesWith(EFI_IP6_PROTOCOL::kServiceBindingGuid)).empty());
    if (round == 0) pool = machine_.PoolInUse();
    EXPECT_EQ(machine_.PoolInUse(), pool);
    ASSERT_OK(BootServices().ConnectController(card_.Handle(), nullptr, nullptr, true));
    const auto handles = Must(HandlesWith(EFI_IP6_PROTOCOL::kServiceBindingGuid));
    ASSERT_EQ(handles.size(), 1U);
    binding_ =
        static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(Must(ProtocolOn(handles[0], EFI_IP6_PROTOCOL::kServiceBindingGuid)));
    FakeDiscovery::last->neighbours[FakeDiscovery::Key(kPeer)] = Mac(kPeerMac);
  }
}

// A request to another host, seen only because a child made the link promiscuous, is not answered; Packet Too Big
// messages about one group, however many, leave one host route to it.
TEST_F(Ipv6Layer, WhatIsSeenInPassingOrToldTwiceChangesNothingMore) {
  EFI_IP6_CONFIG_DATA configuration = EchoChild();
  configuration.AcceptPromiscuous = true;
  EFI_IP6_PROTOCOL* ip = NewChild(configuration);
  Completion received;
  EFI_IP6_COMPLETION_TOKEN receive{.Event = received.event, .Status = EFI_NOT_READY, .Packet = {}};
  ASSERT_OK(ip->Receive(ip, &receive));
  const EFI_IPv6_ADDRESS other{{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7}};
  Put(Datagram(kPeer, other, kIcmp, {}, Icmp(kPeer, other, ICMP_V6_ECHO_REQUEST, 0, EchoBody(1, 1))),
      {0x52, 0x54, 0x00, 0x77, 0x77, 0x77});
  EXPECT_TRUE(TakeSent().empty());
  // Such frames do reach the layer: the promiscuous child gets a datagram to that host.
  Put(Datagram(kPeer, other, kUdp, {}, Frame(8, 0)), {0x52, 0x54, 0x00, 0x77, 0x77, 0x77});
  ASSERT_TRUE(received.done);
  ASSERT_OK(BootServices().SignalEvent(receive.Packet.RxData->RecycleSignal));

  const EFI_IPv6_ADDRESS group{{0xFF, 0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x42}};
  const Frame quoted = Datagram(kOurLinkLocal, group, kUdp, {}, Frame(16, 1));
  Frame body = {0, 0, 0x03, 0xE8};  // An MTU of 1000.
  body.insert(body.end(), quoted.begin(), quoted.end());
  for (int told = 0; told < 3; ++told) {
    Put(Datagram(kPeer, kOurLinkLocal, kIcmp, {}, Icmp(kPeer, kOurLinkLocal, ICMP_V6_PACKET_TOO_BIG, 0, body)));
  }
  EFI_IP6_MODE_DATA mode{};
  ASSERT_OK(ip->GetModeData(ip, &mode, nullptr, nullptr));
  EXPECT_EQ(mode.RouteCount, 1U);
  ReleaseIp6ModeLists(mode);
}

// A caller's extension headers go as given, the header naming the first of them even with an override, and the UDP
// checksum behind them is made over the payload and the pseudo header.
TEST_F(Ipv6Layer, ExtensionHeadersOfTheCallerGoInFrontOfItsData) {
  EFI_IP6_CONFIG_DATA configuration = EchoChild();
  configuration.DefaultProtocol = kUdp;
  EFI_IP6_PROTOCOL* ip = NewChild(configuration);
  uint8_t options[8] = {kUdp, 0, 1, 4, 0, 0, 0, 0};
  Frame udp = {0x12, 0x34, 0x00, 0x35, 0x00, 0x0C, 0, 0, 'd', 'a', 't', 'a'};
  EFI_IP6_OVERRIDE_DATA override{.Protocol = kUdp, .HopLimit = 9};
  EFI_IP6_TRANSMIT_DATA transmit{.OverrideData = &override,
                                 .ExtHdrsLength = sizeof(options),
                                 .ExtHdrs = options,
                                 .NextHeader = kDestinationOptions,
                                 .DataLength = static_cast<uint32_t>(udp.size()),
                                 .FragmentCount = 1};
  transmit.FragmentTable[0] = {static_cast<uint32_t>(udp.size()), udp.data()};
  Completion done;
  EFI_IP6_COMPLETION_TOKEN token{.Event = done.event, .Status = EFI_NOT_READY, .Packet = {.TxData = &transmit}};
  ASSERT_OK(ip->Transmit(ip, &token));
  machine_.RunFor(kTick);
  const auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].header.next_header, kDestinationOptions);
  EXPECT_EQ(sent[0].header.hop_limit, 9);
  EXPECT_EQ(Frame(sent[0].Payload().begin(), sent[0].Payload().begin() + 8), Frame(options, options + 8));
  const Frame sent_udp = sent[0].Upper(8);
  ASSERT_EQ(sent_udp.size(), udp.size());
  EXPECT_EQ(
      CombineChecksums(ChecksumBlock(sent_udp), SumIpv6PseudoHeader(sent[0].header.source, sent[0].header.destination,
                                                                    kUdp, static_cast<uint32_t>(sent_udp.size()))),
      0xFFFF);
  // The caller's data is its own: the checksum went into the frame, not into its buffer.
  EXPECT_EQ(udp[6], 0);
}

// A child's datagram leaves as IPsec rebuilt it, one that IPsec takes apart reaches the child with the inner protocol
// in its header, and a tunnel's inner echo request is answered; each rebuilt fragment goes back to IPsec.
TEST_F(Ipv6Layer, IpsecRebuildsDatagramsBothWaysAndGetsItsFragmentsBack) {
  FakeIpsec ipsec(6);
  EFI_IP6_CONFIG_DATA configuration = EchoChild();
  configuration.DefaultProtocol = kUdp;
  EFI_IP6_PROTOCOL* ip = NewChild(configuration);
  Frame data = {'h', 'e', 'l', 'l', 'o', 0, 1, 0};
  EFI_IP6_TRANSMIT_DATA transmit{.DataLength = static_cast<uint32_t>(data.size()), .FragmentCount = 1};
  transmit.FragmentTable[0] = {static_cast<uint32_t>(data.size()), data.data()};
  Completion sent_done;
  EFI_IP6_COMPLETION_TOKEN send{.Event = sent_done.event, .Status = EFI_NOT_READY, .Packet = {.TxData = &transmit}};
  ASSERT_OK(ip->Transmit(ip, &send));
  machine_.RunFor(kTick);
  ASSERT_TRUE(sent_done.done);
  EXPECT_OK(send.Status);
  auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].header.next_header, FakeIpsec::kEsp);
  Frame expected = FakeIpsec::Mark(kUdp);
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(sent[0].Upper(), expected);
  EXPECT_EQ(ipsec.Outstanding(), 0U);
  EFI_IP6_MODE_DATA mode{};
  ASSERT_OK(ip->GetModeData(ip, &mode, nullptr, nullptr));
  EXPECT_EQ(mode.MaxPacketSize, 1240U - 54);
  ReleaseIp6ModeLists(mode);

  Completion received;
  EFI_IP6_COMPLETION_TOKEN receive{.Event = received.event, .Status = EFI_NOT_READY, .Packet = {}};
  ASSERT_OK(ip->Receive(ip, &receive));
  Frame inner = FakeIpsec::Mark(kUdp);
  inner.insert(inner.end(), {1, 2, 3, 4});
  Put(Datagram(kPeer, kOurLinkLocal, FakeIpsec::kEsp, {}, inner));
  ASSERT_TRUE(received.done);
  ASSERT_OK(receive.Status);
  const EFI_IP6_RECEIVE_DATA& whole = *receive.Packet.RxData;
  EXPECT_EQ(whole.Header->NextHeader, kUdp);
  EXPECT_EQ(std::byteswap(whole.Header->PayloadLength), 4);
  ASSERT_EQ(whole.DataLength, 4U);
  EXPECT_EQ(ipsec.Outstanding(), 1U);
  ASSERT_OK(BootServices().SignalEvent(whole.RecycleSignal));
  EXPECT_EQ(ipsec.Outstanding(), 0U);

  ipsec.tunnel = true;
  Frame tunnelled = FakeIpsec::Mark(4);
  const Frame request =
      Datagram(kPeer, kOurLinkLocal, kIcmp, {}, Icmp(kPeer, kOurLinkLocal, ICMP_V6_ECHO_REQUEST, 0, EchoBody(3, 3)));
  tunnelled.insert(tunnelled.end(), request.begin(), request.end());
  Put(Datagram(kPeer, kOurLinkLocal, FakeIpsec::kEsp, {}, tunnelled));
  sent = TakeSent();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].header.next_header, FakeIpsec::kEsp);
  EXPECT_EQ(sent[0].Upper()[8], ICMP_V6_ECHO_REPLY);
  EXPECT_EQ(ipsec.Outstanding(), 0U);
}

}  // namespace
}  // namespace lumvo::tests
