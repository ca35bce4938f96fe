// TCP over an IPv4 layer that the test plays: configuring a child, the connection's tokens through the protocol,
// the device path, the checksum both ways, ICMP errors, hostile segments, and everything ending when a child is
// reset or destroyed. The peer is the test, writing and reading segments on the IPv4 child's wire.
#include "uefi/protocol/tcp4.h"

#include <gtest/gtest.h>

#include "base/device_path/device_path.h"
#include "base/device_path/handles.h"
#include "base/net/checksum.h"
#include "base/net/control_messages.h"
#include "base/net/layer_utilities.h"
#include "base/services/event.h"
#include "base/services/task_priority.h"
#include "firmware_core/network/tcp/segment.h"
#include "tests/hosted/firmware_core/network/tcp/wire_peer.h"
#include "tests/support/check.h"
#include "tests/support/hosted/machine.h"
#include "tests/support/network/fake_ip4.h"

namespace lumvo::tests {
namespace {

// Both are in host byte order, as FakeIp4's datagrams are compared here; Ipv4ToNetwork converts
// them for the protocol's structures.
constexpr uint32_t kOurs = 0xC0000205, kPeer = 0xC0000201;  // 192.0.2.5 and .1
constexpr uint16_t kPeerPort = 3260;
// The peer's SYN takes this sequence number, so its first data byte is 0x70000001.
constexpr uint32_t kPeerIss = 0x70000000;

// A valid configuration that the tests vary. Station port 0 leaves the choice of port to the
// child, so a test that needs it must read it back through GetModeData after Configure.
EFI_TCP4_CONFIG_DATA ActiveConfig(EFI_TCP4_OPTION* option = nullptr) {
  return {.TypeOfService = 8,
          .TimeToLive = 255,
          .AccessPoint = {.UseDefaultAddress = false,
                          .StationAddress = Ipv4ToNetwork(kOurs),
                          .SubnetMask = Ipv4ToNetwork(0xFFFFFF00),
                          .StationPort = 0,
                          .RemoteAddress = Ipv4ToNetwork(kPeer),
                          .RemotePort = kPeerPort,
                          .ActiveFlag = true},
          .ControlOption = option};
}

struct WireSegment {
  TcpHeader header;
  std::vector<uint8_t> payload;
};

// The fixture plays the peer and keeps both ends' sequence numbers. Establish sets port_,
// our_next_ and peer_next_, and the helpers build on them, so it has to run before PeerData or
// PeerAcks mean anything. PeerData advances peer_next_ itself, while our_next_ is moved on by the
// test once it has acknowledged something.
class Tcp4Test : public testing::Test {
 public:
  Tcp4Test() {
    // The controller's own path, which the children's paths extend.
    static constexpr uint8_t kMacNode[] = {0x03, 0x0B, 37, 0, 0x52, 0x54, 0, 0x12, 0x34, 0x56};
    // The node is 4 header bytes, 6 from the table and 27 zeros, 37 in all, which is the offset
    // where the path test expects the child's IPv4 node.
    path_ = Must(DevicePathBuilder()
                     .AppendNode(kMacNode[0], kMacNode[1], {Bytes(kMacNode).subspan(4), Bytes(zeros_).first(27)})
                     .Finish());
    EXPECT_OK(InstallForGood(ip_.Controller(), {{EFI_DEVICE_PATH_PROTOCOL::kGuid, path_.Raw()}}).Status());
    ip_.Connect();
    binding_ = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(
        Must(ProtocolOn(ip_.Controller(), EFI_TCP4_PROTOCOL::kServiceBindingGuid)));
    EXPECT_OK(binding_->CreateChild(binding_, &handle_));
    tcp_ = Must(ProtocolOn<EFI_TCP4_PROTOCOL>(handle_));
    // Taken after CreateChild but before Configure. A configured TCP child adds one IPv4 child to
    // this baseline, and the tests expect the count to return to it after a reset or destruction.
    services_children_ = ip_.ChildCount();
    // Each token's event sets one flag at TPL_CALLBACK. The Event objects stay in events_ because
    // the tokens hold just the raw handles.
    for (auto [event, flag] : {std::pair{&connect_.CompletionToken.Event, &connected_},
                               {&transmit_.CompletionToken.Event, &sent_},
                               {&receive_.CompletionToken.Event, &received_},
                               {&close_.CompletionToken.Event, &closed_}}) {
      events_.push_back(Must(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, {SetFlagOnEvent, flag})));
      *event = events_.back().Get();
    }
  }

  // What the child sent, checked against its pseudo header.
  std::vector<WireSegment> Sent() {
    // Taking the list empties it, so each call returns what was sent since the previous one. Tests
    // also call this for that effect alone, to drop segments they do not want to look at.
    std::vector<WireSegment> segments;
    for (const FakeIp4::Datagram& datagram : std::exchange(ip_.sent, {})) {
      EXPECT_EQ(datagram.protocol, kIpProtocolTcp);
      EXPECT_EQ(datagram.destination, kPeer);
      const auto length = static_cast<uint16_t>(datagram.payload.size());
      // The sum runs over the segment with its checksum field in place, so a correct segment adds
      // up to 0xFFFF in ones' complement.
      EXPECT_EQ(CombineChecksums(SumIpv4PseudoHeader(datagram.source, datagram.destination, kIpProtocolTcp, length),
                                 ChecksumBlock(datagram.payload)),
                0xFFFF);
      ByteReader reader(datagram.payload);
      const TcpHeader header = Must(TcpHeader::Parse(reader));
      segments.push_back({header, std::vector<uint8_t>(reader.Rest().begin(), reader.Rest().end())});
    }
    return segments;
  }

  static std::vector<uint8_t> SegmentBytes(TcpHeader header, const std::vector<uint8_t>& payload,
                                           bool good_checksum = true) {
    std::vector<uint8_t> bytes(header.HeaderLength());
    // The field must be zero while the sum is taken, and the result is written over it afterwards.
    // A bad checksum differs by one flipped bit, which cannot pass as the other form of zero,
    // since 0x0000 and 0xFFFF differ in all sixteen.
    header.checksum = 0;
    header.Write(bytes);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    const uint16_t field = ChecksumField(CombineChecksums(
        SumIpv4PseudoHeader(kPeer, kOurs, kIpProtocolTcp, static_cast<uint16_t>(bytes.size())), ChecksumBlock(bytes)));
    const auto stored = static_cast<uint16_t>(good_checksum ? field : field ^ 0x0100);
    std::memcpy(bytes.data() + firmware_core::network::tcp::kTcpChecksumOffset, &stored, sizeof stored);
    return bytes;
  }

  // A segment from the peer to our port.
  size_t PeerSends(TcpHeader header, const std::vector<uint8_t>& payload = {}, bool good_checksum = true) {
    // The ports are overwritten whatever the caller set, so a test that wants wrong ports has to
    // call Deliver itself.
    header.source_port = kPeerPort;
    header.destination_port = port_;
    return ip_.Deliver({.source = kPeer,
                        .destination = kOurs,
                        .protocol = kIpProtocolTcp,
                        .payload = SegmentBytes(header, payload, good_checksum)});
  }

  // Configures, connects and answers the SYN; gives the SYN.
  WireSegment Establish(EFI_TCP4_OPTION* option = nullptr) {
    const EFI_TCP4_CONFIG_DATA config = ActiveConfig(option);
    EXPECT_OK(tcp_->Configure(tcp_, &config));
    EFI_TCP4_CONFIG_DATA mode{};
    // Configure was given port 0, so this is where the fixture learns the port that the peer must
    // answer to.
    EXPECT_OK(tcp_->GetModeData(tcp_, nullptr, &mode, nullptr, nullptr, nullptr));
    port_ = mode.AccessPoint.StationPort;
    EXPECT_OK(tcp_->Connect(tcp_, &connect_));
    std::vector<WireSegment> sent = Sent();
    EXPECT_EQ(sent.size(), 1U);
    // EXPECT_EQ does not stop the test, so this keeps sent[0] from being read when no SYN went
    // out.
    if (sent.empty()) return {};
    // A SYN takes one sequence number, so the peer acknowledges the SYN's own number plus one, and
    // the child's first data byte carries that number.
    our_next_ = sent[0].header.sequence + 1;
    PeerSends({.sequence = kPeerIss,
               .acknowledgment = our_next_,
               .flags = TcpHeader::kSyn | TcpHeader::kAck,
               .window = 0xFFFF,
               .maximum_segment = 1460,
               .window_scale = 7});
    // Delivery, the child's handling of the segment and the event's notify function are all
    // expected to have run by the time PeerSends returns.
    EXPECT_TRUE(connected_);
    EXPECT_OK(connect_.CompletionToken.Status);
    peer_next_ = kPeerIss + 1;
    // Drops what the child answered to the SYN+ACK, so that a test's next Sent starts with its own
    // traffic.
    Sent();
    return sent[0];
  }

  // The status is returned unchecked so that a test can also expect a refusal. The flag is cleared
  // before Transmit, since clearing it afterwards could wipe out a completion that came during the
  // call. transmit_data_ is a member because the token still points to it after this returns.
  EFI_STATUS SendBytes(const std::vector<uint8_t>& bytes) {
    transmit_data_ = {.Push = true,
                      .Urgent = false,
                      .DataLength = static_cast<uint32_t>(bytes.size()),
                      .FragmentCount = 1,
                      .FragmentTable = {{static_cast<uint32_t>(bytes.size()), const_cast<uint8_t*>(bytes.data())}}};
    transmit_.Packet.TxData = &transmit_data_;
    sent_ = false;
    return tcp_->Transmit(tcp_, &transmit_);
  }

  // The buffer has to outlive the token, which may be completed by a later PeerData. On completion
  // the two lengths in receive_data_ are expected to hold what arrived, so they are set afresh for
  // each call.
  EFI_STATUS ListenFor(std::vector<uint8_t>& buffer) {
    receive_data_ = {.UrgentFlag = false,
                     .DataLength = static_cast<uint32_t>(buffer.size()),
                     .FragmentCount = 1,
                     .FragmentTable = {{static_cast<uint32_t>(buffer.size()), buffer.data()}}};
    receive_.Packet.RxData = &receive_data_;
    received_ = false;
    return tcp_->Receive(tcp_, &receive_);
  }

  void PeerData(const std::vector<uint8_t>& bytes, uint8_t extra = 0) {
    PeerSends({.sequence = peer_next_,
               .acknowledgment = our_next_,
               .flags = static_cast<uint8_t>(TcpHeader::kAck | extra),
               .window = 0xFFFF},
              bytes);
    // A FIN takes a sequence number as a data byte does: 60 bytes advance the peer by 60, an empty
    // segment with FIN by 1.
    peer_next_ += static_cast<uint32_t>(bytes.size()) + ((extra & TcpHeader::kFin) != 0 ? 1 : 0);
  }

  // A bare acknowledgment takes no sequence number, so peer_next_ stays. our_next_ stays too,
  // which lets a test acknowledge part of the data relative to it.
  void PeerAcks(uint32_t acknowledgment, uint16_t window = 0xFFFF) {
    PeerSends({.sequence = peer_next_, .acknowledgment = acknowledgment, .flags = TcpHeader::kAck, .window = window});
  }

  EFI_TCP4_CONNECTION_STATE State() {
    EFI_TCP4_CONNECTION_STATE state{};
    EXPECT_OK(tcp_->GetModeData(tcp_, &state, nullptr, nullptr, nullptr, nullptr));
    return state;
  }

  // Declared first, so it is constructed before and destroyed after the fake, the events and the
  // tokens below it.
  Machine machine_;
  FakeIp4 ip_;
  uint8_t zeros_[32]{};
  DevicePath path_;
  EFI_SERVICE_BINDING_PROTOCOL* binding_ = nullptr;
  EFI_HANDLE handle_ = nullptr;
  EFI_TCP4_PROTOCOL* tcp_ = nullptr;
  std::vector<Event> events_;
  // A flag says that the token's event was signalled, not that the operation succeeded; the
  // token's Status tells that.
  bool connected_ = false, sent_ = false, received_ = false, closed_ = false;
  EFI_TCP4_CONNECTION_TOKEN connect_{};
  EFI_TCP4_IO_TOKEN transmit_{}, receive_{};
  EFI_TCP4_CLOSE_TOKEN close_{};
  EFI_TCP4_TRANSMIT_DATA transmit_data_{};
  EFI_TCP4_RECEIVE_DATA receive_data_{};
  size_t services_children_ = 0;  // The IPv4 children that the services on the controller hold for themselves.
  uint16_t port_ = 0;
  uint32_t our_next_ = 0, peer_next_ = 0;
};

TEST_F(Tcp4Test, ConfigureTakesOnlyAnActiveEndpointWithUsableAddressesAndOnlyOnce) {
  struct Case {
    const char* name;
    void (*change)(EFI_TCP4_CONFIG_DATA&);
    EFI_STATUS expected;
  } const cases[] = {
      {"passive", [](EFI_TCP4_CONFIG_DATA& config) { config.AccessPoint.ActiveFlag = false; }, EFI_UNSUPPORTED},
      {"no remote", [](EFI_TCP4_CONFIG_DATA& config) { config.AccessPoint.RemoteAddress = {}; }, EFI_INVALID_PARAMETER},
      {"broadcast remote",
       [](EFI_TCP4_CONFIG_DATA& config) { config.AccessPoint.RemoteAddress = Ipv4ToNetwork(0xFFFFFFFF); },
       EFI_INVALID_PARAMETER},
      {"no remote port", [](EFI_TCP4_CONFIG_DATA& config) { config.AccessPoint.RemotePort = 0; },
       EFI_INVALID_PARAMETER},
      {"bad station",
       [](EFI_TCP4_CONFIG_DATA& config) { config.AccessPoint.StationAddress = Ipv4ToNetwork(0xC00002FF); },
       EFI_INVALID_PARAMETER},
      {"default address without one", [](EFI_TCP4_CONFIG_DATA& config) { config.AccessPoint.UseDefaultAddress = true; },
       EFI_NO_MAPPING},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    EFI_TCP4_CONFIG_DATA config = ActiveConfig();
    each.change(config);
    EXPECT_EQ(tcp_->Configure(tcp_, &config), each.expected);
    // A refused Configure must leave the child unconfigured, which Connect shows by answering
    // EFI_NOT_STARTED.
    EXPECT_EQ(tcp_->Connect(tcp_, &connect_), EFI_NOT_STARTED);
  }
  const EFI_TCP4_CONFIG_DATA config = ActiveConfig();
  EXPECT_OK(tcp_->Configure(tcp_, &config));
  // A second Configure is refused even with identical data; the child has to be reset with null
  // first.
  EXPECT_EQ(tcp_->Configure(tcp_, &config), EFI_ACCESS_DENIED);
  EFI_TCP4_LISTEN_TOKEN listen{};
  EXPECT_EQ(tcp_->Accept(tcp_, &listen), EFI_UNSUPPORTED);
  // The TCP child holds one IPv4 child of its own while it is configured, and gives it back on the
  // reset below.
  EXPECT_EQ(ip_.ChildCount(), services_children_ + 1);
  EXPECT_OK(tcp_->Configure(tcp_, nullptr));
  EXPECT_EQ(ip_.ChildCount(), services_children_);
}

TEST_F(Tcp4Test, TheChildsPathIsTheControllersWithAFullIpv4Node) {
  Establish();
  const DevicePathView path = Must(DevicePathOfHandle(handle_));
  const Bytes nodes = path.NodeBytes();
  // An IPv4 node is 27 bytes long and follows directly on the controller's 37; NodeBytes is
  // expected to leave out the end node.
  ASSERT_EQ(nodes.size(), 37U + 27U);
  const auto& node = *reinterpret_cast<const IPv4_DEVICE_PATH*>(nodes.data() + 37);
  EXPECT_EQ(node.Header.Type, MESSAGING_DEVICE_PATH);
  EXPECT_EQ(node.Header.SubType, MSG_IPv4_DP);
  EXPECT_EQ(Ipv4ToHost(node.LocalIpAddress), kOurs);
  EXPECT_EQ(Ipv4ToHost(node.RemoteIpAddress), kPeer);
  EXPECT_EQ(node.LocalPort, port_);
  EXPECT_EQ(node.RemotePort, kPeerPort);
  EXPECT_EQ(node.Protocol, kIpProtocolTcp);
  EXPECT_TRUE(node.StaticIpAddress);
  // The dynamic port range starts at 49152, and a port the child chose itself must lie in it.
  EXPECT_GE(port_, 49152);
  EXPECT_OK(tcp_->Configure(tcp_, nullptr));
  // The reset takes the path off the handle again, since the addresses and ports in it no longer
  // hold.
  EXPECT_FALSE(DevicePathOfHandle(handle_));
}

TEST_F(Tcp4Test, TheSynCarriesTheSegmentSizeOfTheIpChildsMtuAndTheBuffersScale) {
  // The timeouts are left at zero on purpose for the checks below, which expect the defaults in
  // their place.
  EFI_TCP4_OPTION option{
      .ReceiveBufferSize = 0x200000, .SendBufferSize = 0x200000, .DataRetries = 6, .EnableWindowScaling = true};
  const WireSegment syn = Establish(&option);
  EXPECT_EQ(syn.header.flags, TcpHeader::kSyn);
  // A 1500-byte packet less 20 bytes of IPv4 header and 20 of TCP header leaves 1460.
  EXPECT_EQ(syn.header.maximum_segment, 1460);
  // 0x200000 shifted right by 5 is 65536, one more than the field holds; shifted by 6 it is 32768,
  // which fits.
  EXPECT_EQ(syn.header.window_scale, 6);  // 2 MiB in 16 bits.
  EXPECT_EQ(State(), Tcp4StateEstablished);
  EFI_TCP4_OPTION reported{};
  // The caller supplies the storage for the options: GetModeData has to fill reported through this
  // pointer and leave the pointer itself as it was.
  EFI_TCP4_CONFIG_DATA mode{.ControlOption = &reported};
  EXPECT_OK(tcp_->GetModeData(tcp_, nullptr, &mode, nullptr, nullptr, nullptr));
  EXPECT_EQ(mode.ControlOption, &reported);
  EXPECT_EQ(reported.ReceiveBufferSize, 0x200000U);
  // Zero in the request came back as 75 and 60 for these two, while a zero KeepAliveTime is
  // reported as zero.
  EXPECT_EQ(reported.ConnectionTimeout, 75U);
  EXPECT_EQ(reported.TimeWaitTimeout, 60U);
  EXPECT_EQ(reported.KeepAliveTime, 0U);
}

TEST_F(Tcp4Test, DataGoesBothWaysAndTheTokensCompleteWhenAcknowledgedAndWithWhatArrived) {
  Establish();
  const std::vector<uint8_t> request = PatternBytes(3000);
  EXPECT_OK(SendBytes(request));
  std::vector<uint8_t> seen;
  // 3000 bytes do not fit in segments of at most 1460, so the payloads are joined before
  // comparing. This also shows that they went out in order and without repeats.
  for (const WireSegment& segment : Sent()) seen.insert(seen.end(), segment.payload.begin(), segment.payload.end());
  EXPECT_EQ(seen, request);
  EXPECT_FALSE(sent_);
  // An acknowledgment of 1000 of the 3000 bytes must not complete the token; it completes when its
  // last byte is acknowledged.
  PeerAcks(our_next_ + 1000);
  EXPECT_FALSE(sent_);
  PeerAcks(our_next_ + 3000);
  EXPECT_TRUE(sent_);
  EXPECT_OK(transmit_.CompletionToken.Status);
  our_next_ += 3000;

  // The receive does not wait for a full buffer: 60 bytes complete it although it has room for
  // 100, and both lengths are cut to 60.
  std::vector<uint8_t> buffer(100);
  EXPECT_OK(ListenFor(buffer));
  EXPECT_FALSE(received_);
  PeerData(PatternBytes(60));
  EXPECT_TRUE(received_);
  EXPECT_OK(receive_.CompletionToken.Status);
  EXPECT_EQ(receive_data_.DataLength, 60U);
  EXPECT_EQ(receive_data_.FragmentTable[0].FragmentLength, 60U);
  buffer.resize(60);
  EXPECT_EQ(buffer, PatternBytes(60));
}

TEST_F(Tcp4Test, TheOrderlyCloseEndsTheCloseTokenAndLaterReceivesHearTheEnd) {
  Establish();
  std::vector<uint8_t> buffer(100);
  EXPECT_OK(ListenFor(buffer));
  PeerData({}, TcpHeader::kFin);
  EXPECT_TRUE(received_);
  EXPECT_EQ(receive_.CompletionToken.Status, EFI_CONNECTION_FIN);
  // After the FIN has been reported once, a new receive is refused at once with the same status
  // and is not queued.
  EXPECT_EQ(ListenFor(buffer), EFI_CONNECTION_FIN);
  EXPECT_EQ(State(), Tcp4StateCloseWait);
  // Drops the answer to the peer's FIN, so that the child's own FIN is counted alone below.
  Sent();
  EXPECT_OK(tcp_->Close(tcp_, &close_));
  const std::vector<WireSegment> fin = Sent();
  ASSERT_EQ(fin.size(), 1U);
  EXPECT_TRUE(fin[0].header.Has(TcpHeader::kFin));
  EXPECT_FALSE(closed_);
  // The child's FIN takes one sequence number, and the close token waits for its acknowledgment.
  PeerAcks(our_next_ + 1);
  EXPECT_TRUE(closed_);
  EXPECT_OK(close_.CompletionToken.Status);
  // The peer closed first, so the child goes straight to closed without a time-wait period.
  EXPECT_EQ(State(), Tcp4StateClosed);
  EXPECT_EQ(SendBytes(PatternBytes(1)), EFI_ACCESS_DENIED);
}

TEST_F(Tcp4Test, AbortSendsAResetAndEndsEveryToken) {
  Establish();
  std::vector<uint8_t> buffer(100);
  EXPECT_OK(ListenFor(buffer));
  EXPECT_OK(SendBytes(PatternBytes(10)));
  // Removes the data segment, so that the reset is the one segment left to count.
  Sent();
  // The token starts zeroed, which asks for the orderly close; this has to be set before Close is
  // called.
  close_.AbortOnClose = true;
  EXPECT_OK(tcp_->Close(tcp_, &close_));
  const std::vector<WireSegment> reset = Sent();
  ASSERT_EQ(reset.size(), 1U);
  EXPECT_TRUE(reset[0].header.Has(TcpHeader::kReset));
  EXPECT_TRUE(closed_ && sent_ && received_);
  // The abort was what the close token asked for, so it succeeds, while the transmit and the
  // receive that it cut short end with EFI_ABORTED.
  EXPECT_OK(close_.CompletionToken.Status);
  EXPECT_EQ(transmit_.CompletionToken.Status, EFI_ABORTED);
  EXPECT_EQ(receive_.CompletionToken.Status, EFI_ABORTED);
}

TEST_F(Tcp4Test, DestroyingTheChildEndsItsTokensAndResetsThePeer) {
  Establish();
  std::vector<uint8_t> buffer(100);
  EXPECT_OK(ListenFor(buffer));
  // The protocol goes away with the child, so tcp_ must not be used from here on; the token and
  // its event belong to the fixture and can still be read.
  EXPECT_OK(binding_->DestroyChild(binding_, handle_));
  EXPECT_TRUE(received_);
  EXPECT_EQ(receive_.CompletionToken.Status, EFI_ABORTED);
  const std::vector<WireSegment> reset = Sent();
  ASSERT_EQ(reset.size(), 1U);
  EXPECT_TRUE(reset[0].header.Has(TcpHeader::kReset));
  EXPECT_EQ(ip_.ChildCount(), services_children_);
  EXPECT_EQ(ip_.Outstanding(), 0U);
}

TEST_F(Tcp4Test, TheServiceTickRetransmitsForACallerThatOnlyWaits) {
  Establish();
  EXPECT_OK(SendBytes(PatternBytes(10)));
  const std::vector<WireSegment> first = Sent();
  ASSERT_EQ(first.size(), 1U);
  // The test makes no call to Poll, so the retransmission has to come from the service's own timer
  // as the machine's clock runs.
  machine_.RunFor(Seconds(2));
  const std::vector<WireSegment> again = Sent();
  ASSERT_FALSE(again.empty());
  // Two seconds may hold more than one retransmission, so just the first is compared: same
  // sequence number, same bytes.
  EXPECT_EQ(again[0].header.sequence, first[0].header.sequence);
  EXPECT_EQ(again[0].payload, first[0].payload);
}

TEST_F(Tcp4Test, PollAloneCompletesTokensForACallerAtCallbackPriority) {
  // Establish cannot be used here, because it expects connected_ to be set, and that notify
  // function is held back at this priority.
  const EFI_TCP4_CONFIG_DATA config = ActiveConfig();
  EXPECT_OK(tcp_->Configure(tcp_, &config));
  EFI_TCP4_CONFIG_DATA mode{};
  EXPECT_OK(tcp_->GetModeData(tcp_, nullptr, &mode, nullptr, nullptr, nullptr));
  port_ = mode.AccessPoint.StationPort;
  // Events at the caller's priority are held back; the token's status is what it watches.
  const RaisedTpl raised(TPL_CALLBACK);
  EXPECT_OK(tcp_->Connect(tcp_, &connect_));
  const std::vector<WireSegment> syn = Sent();
  ASSERT_EQ(syn.size(), 1U);
  PeerSends({.sequence = kPeerIss,
             .acknowledgment = syn[0].header.sequence + 1,
             .flags = TcpHeader::kSyn | TcpHeader::kAck,
             .window = 0xFFFF});
  // The segment has been delivered, yet nothing has completed the token so far; the Poll that
  // follows has to do the work within its own call.
  EXPECT_EQ(connect_.CompletionToken.Status, EFI_NOT_READY);
  EXPECT_OK(tcp_->Poll(tcp_));
  EXPECT_OK(connect_.CompletionToken.Status);
}

// Hostile peers: each row is answered without a crash, and only the exact reset ends the connection.
TEST_F(Tcp4Test, HostileSegmentsAreDroppedOrChallengedAndOnlyAnExactResetEndsTheConnection) {
  // The rows with a bad checksum and with wrong ports carry the very sequence number that would
  // end the connection, so they fail if that one check is left out. The reset 100 bytes further on
  // lies in the window but is not exact.
  struct Case {
    const char* name;
    std::function<void(Tcp4Test&)> send;
    EFI_STATUS receive_status;  // EFI_NOT_READY: the connection goes on.
  } const cases[] = {
      {"bad checksum",
       [](Tcp4Test& test) { test.PeerSends({.sequence = test.peer_next_, .flags = TcpHeader::kReset}, {}, false); },
       EFI_NOT_READY},
      {"reset in the window",
       [](Tcp4Test& test) { test.PeerSends({.sequence = test.peer_next_ + 100, .flags = TcpHeader::kReset}); },
       EFI_NOT_READY},
      {"syn in the window",
       [](Tcp4Test& test) { test.PeerSends({.sequence = test.peer_next_, .flags = TcpHeader::kSyn}); }, EFI_NOT_READY},
      {"wrong ports",
       [](Tcp4Test& test) {
         TcpHeader header{.destination_port = 1, .sequence = test.peer_next_, .flags = TcpHeader::kReset};
         // PeerSends would put the right ports back, so the segment goes to the fake directly,
         // with a checksum that is correct for it.
         test.ip_.Deliver(
             {.source = kPeer, .destination = kOurs, .protocol = kIpProtocolTcp, .payload = SegmentBytes(header, {})});
       },
       EFI_NOT_READY},
      {"short header",
       [](Tcp4Test& test) {
         // Twelve bytes are fewer than the 20 of the shortest TCP header, so the fields cannot all
         // be read.
         test.ip_.Deliver({.source = kPeer,
                           .destination = kOurs,
                           .protocol = kIpProtocolTcp,
                           .payload = std::vector<uint8_t>(12, 0xFF)});
       },
       EFI_NOT_READY},
      {"option past the header",
       [](Tcp4Test& test) {
         std::vector<uint8_t> bytes =
             SegmentBytes({.sequence = test.peer_next_, .flags = TcpHeader::kReset, .window_scale = 1}, {});
         bytes[21] = 0x02;  // The scale's kind becomes a segment size whose length runs out of the header.
         bytes[22] = 0x09;
         test.ip_.Deliver({.source = kPeer, .destination = kOurs, .protocol = kIpProtocolTcp, .payload = bytes});
       },
       EFI_NOT_READY},
      {"shrunk to nothing", [](Tcp4Test& test) { test.PeerAcks(test.our_next_, 0); }, EFI_NOT_READY},
      {"reset exact", [](Tcp4Test& test) { test.PeerSends({.sequence = test.peer_next_, .flags = TcpHeader::kReset}); },
       EFI_CONNECTION_RESET},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // Ends the previous row's connection. On the first pass nothing is configured yet, and the
    // reset must succeed all the same.
    EXPECT_OK(tcp_->Configure(tcp_, nullptr));
    // The reset may have sent a segment to the peer, and Establish expects to find the SYN alone.
    ip_.sent.clear();
    connected_ = false;
    Establish();
    std::vector<uint8_t> buffer(10);
    EXPECT_OK(ListenFor(buffer));
    each.send(*this);
    EXPECT_EQ(receive_.CompletionToken.Status, each.receive_status);
    if (each.receive_status == EFI_NOT_READY) {
      // The data starts at peer_next_, so it is accepted just if the hostile segment neither ended
      // the connection nor moved the sequence number the child expects.
      PeerData(PatternBytes(5));
      EXPECT_OK(receive_.CompletionToken.Status);
    }
  }
  // Dropped segments have to be recycled like accepted ones, across all the rows.
  EXPECT_EQ(ip_.Outstanding(), 0U);
}

TEST_F(Tcp4Test, AnUnreachablePortEndsTheConnectWithItsStatus) {
  const EFI_TCP4_CONFIG_DATA config = ActiveConfig();
  EXPECT_OK(tcp_->Configure(tcp_, &config));
  EXPECT_OK(tcp_->Connect(tcp_, &connect_));
  const FakeIp4::Datagram syn = ip_.sent.back();
  // The error quotes our IPv4 header and the first bytes of the SYN.
  Ipv4Header quoted{.total_length = static_cast<uint16_t>(20 + syn.payload.size()),
                    .time_to_live = 64,
                    .protocol = kIpProtocolTcp,
                    .source = kOurs,
                    .destination = kPeer};
  std::vector<uint8_t> body(20);
  ByteWriter header_writer(body);
  EXPECT_OK(quoted.Write(header_writer));
  // Eight bytes of the SYN hold both ports and the sequence number, which is all there is to find
  // the connection by. With the 20-byte IPv4 header the body is 28 bytes.
  body.insert(body.end(), syn.payload.begin(), syn.payload.begin() + 8);
  // Code 3 of destination unreachable means the port, which the connect token reports as
  // EFI_PORT_UNREACHABLE.
  const Icmp4Message message{.type = kIcmp4DestinationUnreachable, .code = 3, .body = body};
  std::vector<uint8_t> bytes(message.Size());
  ByteWriter writer(bytes);
  message.Write(writer);
  ip_.Deliver({.source = kPeer, .destination = kOurs, .payload = bytes, .status = EFI_ICMP_ERROR});
  // The event is signalled for a failed connect too, so this shows completion, and the status
  // below shows the failure.
  EXPECT_TRUE(connected_);
  EXPECT_EQ(connect_.CompletionToken.Status, EFI_PORT_UNREACHABLE);
}

}  // namespace
}  // namespace lumvo::tests
