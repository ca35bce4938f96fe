// TCP over an IPv6 layer that the test plays: the source chosen from the layer's addresses for the remote's scope,
// the segment size of the IPv6 child, the 60-byte path node, data both ways with the IPv6 pseudo header, ICMPv6
// errors, and no mapping while the layer has no address.
#include "uefi/protocol/tcp6.h"

#include <gtest/gtest.h>

#include "base/device_path/device_path.h"
#include "base/device_path/handles.h"
#include "base/net/checksum.h"
#include "base/net/ip_headers.h"
#include "base/net/layer_utilities.h"
#include "base/services/event.h"
#include "firmware_core/network/tcp/segment.h"
#include "tests/hosted/firmware_core/network/tcp/wire_peer.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "tests/support/network/fake_ip6.h"

namespace lumvo::tests {
namespace {

// kOurs and kPeer share the 2001:db8:: prefix, while this address is of link-local scope (fe80::).
// The fixture lists it first, so a driver that simply took the layer's first address would fail
// the source checks.
constexpr EFI_IPv6_ADDRESS kLinkLocal{{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x50, 0x54, 0, 0xFF, 0xFE, 0x12, 0x34, 0x56}};
constexpr EFI_IPv6_ADDRESS kOurs{{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}};
constexpr EFI_IPv6_ADDRESS kPeer{{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
constexpr EFI_IPv6_ADDRESS kStranger{{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}};
constexpr uint16_t kPeerPort = 80;
// The peer's SYN uses up one sequence number, so its first data byte, or a reset it sends after
// the handshake, stands at kPeerIss + 1.
constexpr uint32_t kPeerIss = 0x30000000;

class Tcp6Test : public testing::Test {
 public:
  // The layer is connected before the lookup because the TCP service binding is expected on the
  // layer's own controller once the drivers have bound to it. Each test thus starts with a child
  // that exists but is not configured.
  Tcp6Test() {
    ip_.Connect();
    binding_ = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(
        Must(ProtocolOn(ip_.Controller(), EFI_TCP6_PROTOCOL::kServiceBindingGuid)));
    EXPECT_OK(binding_->CreateChild(binding_, &handle_));
    tcp_ = Must(ProtocolOn<EFI_TCP6_PROTOCOL>(handle_));
    for (auto [event, flag] :
         {std::pair{&connect_.CompletionToken.Event, &connected_}, {&receive_.CompletionToken.Event, &received_}}) {
      // The tokens hold only the raw event handle, so events_ must keep the Event objects for as
      // long as a token may be signalled.
      events_.push_back(Must(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, {SetFlagOnEvent, flag})));
      *event = events_.back().Get();
    }
  }

  // The station address and port are left zero for the driver to choose. Establish reads the
  // chosen port back from the mode data.
  static EFI_TCP6_CONFIG_DATA Config() {
    return {.TrafficClass = 0,
            .HopLimit = 255,
            .AccessPoint = {.StationAddress = {},
                            .StationPort = 0,
                            .RemoteAddress = kPeer,
                            .RemotePort = kPeerPort,
                            .ActiveFlag = true},
            .ControlOption = nullptr};
  }

  // Takes the datagrams out of the layer, so a second call gives only what was sent since the
  // first. Each one is checked for protocol, checksum and source on the way, even when the caller
  // drops the result.
  std::vector<std::pair<TcpHeader, std::vector<uint8_t>>> Sent() {
    std::vector<std::pair<TcpHeader, std::vector<uint8_t>>> segments;
    for (const FakeIp6::Datagram& datagram : std::exchange(ip_.sent, {})) {
      EXPECT_EQ(datagram.next_header, kIpProtocolTcp);
      // The sum runs over the segment with its checksum field still filled in, so a correct
      // segment folds to 0xFFFF in ones' complement.
      EXPECT_EQ(CombineChecksums(SumIpv6PseudoHeader(datagram.source, datagram.destination, kIpProtocolTcp,
                                                     static_cast<uint32_t>(datagram.payload.size())),
                                 ChecksumBlock(datagram.payload)),
                0xFFFF);
      EXPECT_TRUE(BytesEqual(BytesOf(datagram.source), BytesOf(kOurs)));
      ByteReader reader(datagram.payload);
      const TcpHeader header = Must(TcpHeader::Parse(reader));
      segments.emplace_back(header, std::vector<uint8_t>(reader.Rest().begin(), reader.Rest().end()));
    }
    return segments;
  }

  // The ports are overwritten here, so callers need to give only sequence, flags and the like.
  // port_ must already be known, which means after Establish has read it.
  void PeerSends(TcpHeader header, const std::vector<uint8_t>& payload = {}, const EFI_IPv6_ADDRESS& from = kPeer) {
    header.source_port = kPeerPort;
    header.destination_port = port_;
    std::vector<uint8_t> bytes(header.HeaderLength());
    // The checksum covers its own field, which must therefore be zero while the sum is formed. The
    // result is copied in afterwards.
    header.checksum = 0;
    header.Write(bytes);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    // The pseudo header takes the real sender, so a segment from kStranger also carries a valid
    // checksum and can be refused for its address alone.
    const uint16_t field = ChecksumField(CombineChecksums(
        SumIpv6PseudoHeader(from, kOurs, kIpProtocolTcp, static_cast<uint32_t>(bytes.size())), ChecksumBlock(bytes)));
    std::memcpy(bytes.data() + firmware_core::network::tcp::kTcpChecksumOffset, &field, sizeof field);
    ip_.Deliver({.source = from, .destination = kOurs, .next_header = kIpProtocolTcp, .payload = bytes});
  }

  // Runs the whole active open and gives back the SYN that the driver sent. port_ and our_next_
  // are set on the way, and PeerSends and the tests rely on them afterwards.
  TcpHeader Establish() {
    const EFI_TCP6_CONFIG_DATA config = Config();
    EXPECT_OK(tcp_->Configure(tcp_, &config));
    EFI_TCP6_CONFIG_DATA mode{};
    EXPECT_OK(tcp_->GetModeData(tcp_, nullptr, &mode, nullptr, nullptr, nullptr));
    port_ = mode.AccessPoint.StationPort;
    EXPECT_OK(tcp_->Connect(tcp_, &connect_));
    const auto sent = Sent();
    EXPECT_EQ(sent.size(), 1U);
    // EXPECT_EQ does not stop the test, so this return keeps the code below from indexing an empty
    // vector.
    if (sent.empty()) return {};
    // Our SYN counts as one sequence number: a SYN at 1000 must be acknowledged with 1001.
    our_next_ = sent[0].first.sequence + 1;
    PeerSends({.sequence = kPeerIss,
               .acknowledgment = our_next_,
               .flags = TcpHeader::kSyn | TcpHeader::kAck,
               .window = 0xFFFF,
               .maximum_segment = 1440});
    EXPECT_TRUE(connected_);
    EXPECT_OK(connect_.CompletionToken.Status);
    // Drops what the handshake sent after the SYN, so that a later Sent() starts clean.
    Sent();
    return sent[0].first;
  }

  // Declared first, so it is built before the members that need boot services and destroyed after
  // them.
  Machine machine_;
  FakeIp6 ip_{{.addresses = {kLinkLocal, kOurs}}};
  EFI_SERVICE_BINDING_PROTOCOL* binding_ = nullptr;
  EFI_HANDLE handle_ = nullptr;
  EFI_TCP6_PROTOCOL* tcp_ = nullptr;
  std::vector<Event> events_;
  bool connected_ = false, received_ = false;
  EFI_TCP6_CONNECTION_TOKEN connect_{};
  EFI_TCP6_IO_TOKEN receive_{};
  uint16_t port_ = 0;
  uint32_t our_next_ = 0;
};

TEST_F(Tcp6Test, TheSynGoesFromTheGlobalSourceWithTheIpv6ChildsSegmentSize) {
  const TcpHeader syn = Establish();
  EXPECT_EQ(syn.flags, TcpHeader::kSyn);
  // 1220 bytes of data, 20 of TCP header and 40 of IPv6 header add up to 1280, the smallest MTU
  // that IPv6 allows.
  EXPECT_EQ(syn.maximum_segment, 1220);
  EXPECT_TRUE(syn.window_scale.has_value());
  EFI_TCP6_CONNECTION_STATE state{};
  EFI_TCP6_CONFIG_DATA mode{};
  EFI_IP6_MODE_DATA ip_mode{};
  EXPECT_OK(tcp_->GetModeData(tcp_, &state, &mode, &ip_mode, nullptr, nullptr));
  EXPECT_EQ(state, Tcp6StateEstablished);
  EXPECT_TRUE(BytesEqual(BytesOf(mode.AccessPoint.StationAddress), BytesOf(kOurs)));
  // The lists of the IPv6 mode data are the caller's.
  ASSERT_NE(ip_mode.AddressList, nullptr);
  EXPECT_OK(BootServices().FreePool(ip_mode.AddressList));
}

TEST_F(Tcp6Test, TheChildsPathEndsInASixtyByteIpv6Node) {
  // The body of a MAC address node is a 32-byte address field and one byte of interface type. With
  // the 4-byte node header that makes the 37 bytes counted below.
  static constexpr uint8_t kMac[33] = {0x52, 0x54, 0, 0x12, 0x34, 0x56};
  const DevicePath controller = Must(DevicePathBuilder().AppendNode(0x03, 0x0B, {Bytes(kMac)}).Finish());
  // The child was already made by the fixture, when the controller had no path from this test. The
  // path checked below can therefore be composed only after this install.
  EXPECT_OK(InstallForGood(ip_.Controller(), {{EFI_DEVICE_PATH_PROTOCOL::kGuid, controller.Raw()}}).Status());
  Establish();
  const Bytes nodes = Must(DevicePathOfHandle(handle_)).NodeBytes();
  // An ASSERT, because the cast below reads 60 bytes from offset 37 and must not run past a
  // shorter path.
  ASSERT_EQ(nodes.size(), 37U + 60U);
  const auto& node = *reinterpret_cast<const IPv6_DEVICE_PATH*>(nodes.data() + 37);
  EXPECT_EQ(node.Header.SubType, MSG_IPv6_DP);
  EXPECT_TRUE(BytesEqual(BytesOf(node.LocalIpAddress), BytesOf(kOurs)));
  EXPECT_TRUE(BytesEqual(BytesOf(node.RemoteIpAddress), BytesOf(kPeer)));
  EXPECT_EQ(node.LocalPort, port_);
  EXPECT_EQ(node.RemotePort, kPeerPort);
  EXPECT_EQ(node.Protocol, kIpProtocolTcp);
  EXPECT_EQ(node.PrefixLength, 64);
}

TEST_F(Tcp6Test, WithoutAnAddressConfigureAnswersNoMappingAndWorksOnceThereIsOne) {
  ip_.SetAddresses({});
  const EFI_TCP6_CONFIG_DATA config = Config();
  // The failed attempt must leave the instance unconfigured, which the EFI_NOT_STARTED from
  // Connect shows. The same configuration is then accepted once the layer has addresses.
  EXPECT_EQ(tcp_->Configure(tcp_, &config), EFI_NO_MAPPING);
  EXPECT_EQ(tcp_->Connect(tcp_, &connect_), EFI_NOT_STARTED);
  ip_.SetAddresses({kLinkLocal, kOurs});
  EXPECT_OK(tcp_->Configure(tcp_, &config));
  EFI_TCP6_CONFIG_DATA passive = config;
  passive.AccessPoint.ActiveFlag = false;
  // Resetting first means that the refusal below answers the passive configuration itself, not a
  // second Configure on an instance in use.
  EXPECT_OK(tcp_->Configure(tcp_, nullptr));
  EXPECT_EQ(tcp_->Configure(tcp_, &passive), EFI_UNSUPPORTED);
}

// The IPv6 child hears every sender of TCP; only the remote's segments are the connection's.
TEST_F(Tcp6Test, AResetFromAnotherAddressLeavesTheConnectionAlone) {
  Establish();
  const auto state = [&] {
    EFI_TCP6_CONNECTION_STATE connection{};
    EXPECT_OK(tcp_->GetModeData(tcp_, &connection, nullptr, nullptr, nullptr, nullptr));
    return connection;
  };
  // Both resets carry the next sequence number the connection expects, so they differ only in
  // their sender. The second one, from kPeer, shows that such a reset does close the connection.
  PeerSends({.sequence = kPeerIss + 1, .flags = TcpHeader::kReset}, {}, kStranger);
  EXPECT_EQ(state(), Tcp6StateEstablished);
  PeerSends({.sequence = kPeerIss + 1, .flags = TcpHeader::kReset});
  EXPECT_EQ(state(), Tcp6StateClosed);
}

TEST_F(Tcp6Test, DataArrivesAndAnIcmpPortUnreachableEndsTheConnection) {
  Establish();
  std::vector<uint8_t> buffer(50);
  EFI_TCP6_RECEIVE_DATA data{
      .UrgentFlag = false, .DataLength = 50, .FragmentCount = 1, .FragmentTable = {{50, buffer.data()}}};
  receive_.Packet.RxData = &data;
  EXPECT_OK(tcp_->Receive(tcp_, &receive_));
  // 20 bytes arrive for a buffer of 50: the receive completes without waiting for the rest, and
  // DataLength changes from 50 to 20.
  PeerSends({.sequence = kPeerIss + 1, .acknowledgment = our_next_, .flags = TcpHeader::kAck, .window = 0xFFFF},
            PatternBytes(20));
  EXPECT_TRUE(received_);
  EXPECT_EQ(data.DataLength, 20U);

  // The error quotes our IPv6 header and the segment's ports.
  std::vector<uint8_t> message = {1, 4, 0, 0, 0, 0, 0, 0};
  // The eight bytes above are the ICMPv6 header: type 1, destination unreachable, with code 4,
  // port unreachable. With 40 bytes of IPv6 header and 4 of ports, the message is 52 bytes long.
  std::vector<uint8_t> quoted(Ipv6Header::kSize);
  ByteWriter writer(quoted);
  Ipv6Header{
      .payload_length = 20, .next_header = kIpProtocolTcp, .hop_limit = 255, .source = kOurs, .destination = kPeer}
      .Write(writer);
  message.insert(message.end(), quoted.begin(), quoted.end());
  // Source port first, then destination, each with its high byte first as in a TCP header: port 80
  // becomes 0x00, 0x50.
  for (const uint16_t port : {port_, kPeerPort}) {
    message.push_back(static_cast<uint8_t>(port >> 8));
    message.push_back(static_cast<uint8_t>(port));
  }
  // The first receive left DataLength at 20 and the flag set, so both are put back before the
  // token is used again.
  data = {.UrgentFlag = false, .DataLength = 50, .FragmentCount = 1, .FragmentTable = {{50, buffer.data()}}};
  received_ = false;
  EXPECT_OK(tcp_->Receive(tcp_, &receive_));
  ip_.Deliver({.source = kPeer, .destination = kOurs, .payload = message, .status = EFI_ICMP_ERROR});
  EXPECT_TRUE(received_);
  EXPECT_EQ(receive_.CompletionToken.Status, EFI_PORT_UNREACHABLE);
  EXPECT_OK(tcp_->Configure(tcp_, nullptr));
  EXPECT_EQ(ip_.Outstanding(), 0U);
}

}  // namespace
}  // namespace lumvo::tests
