// The IPv4 image on a played NIC: a static address answers pings, a child sends in pieces and receives whole
// datagrams, DHCP gives the address, route and servers, and the faults that peers and callers could cause stay
// harmless.
#include <gtest/gtest.h>

#include <list>

#include "base/net/address.h"
#include "base/net/checksum.h"
#include "base/net/control_messages.h"
#include "base/net/dhcp_message.h"
#include "base/net/layer_utilities.h"
#include "base/net/udp_header.h"
#include "base/services/protocol.h"
#include "tests/hosted/network/ipv4/fake_link.h"
#include "tests/support/hosted/machine.h"
#include "tests/support/network/fake_ipsec.h"
#include "uefi/protocol/driver_binding.h"
#include "uefi/protocol/ip4_config2.h"
#include "uefi/protocol/ipsec.h"

namespace lumvo::tests {
namespace {

// Drives the IPv4 image from both sides: through the protocols that it installs on the played NIC,
// and through frames delivered to and taken from that NIC. The fixture starts and connects the
// image; a typical test then sets a static address, creates and configures a child, discards the
// traffic so far, acts, and checks frames, token states and returned errors. Ageing, leases and
// media changes are brought about by running the machine's clock. Several tests also compare the
// pool in use or the frames held with the earlier state, so whatever they receive must be recycled
// first. The last suite builds its own machine, so that allocations can fail while the driver
// connects.
constexpr uint32_t kStation = Ip(192, 0, 2, 5);
constexpr uint32_t kPeer = Ip(192, 0, 2, 1);
constexpr uint32_t kMask = Ip(255, 255, 255, 0);
const std::vector<uint8_t> kPeerMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};

// Gives the header alone; tests that need the payload read it from behind HeaderLength().
Ipv4Header ParseSent(const SentFrame& frame) {
  ByteReader reader(frame.data);
  return Must(Ipv4Header::Parse(reader));
}

// Starts connected but without an address, so a test chooses the static or the DHCP way itself.
class Ipv4Layer : public testing::Test {
 protected:
  Ipv4Layer() {
    image_ = machine_.Load("Ipv4NetworkLayer");
    EXPECT_OK(BootServices().StartImage(image_, nullptr, nullptr));
    // Only this driver: the core's upper layers would take the played NIC too.
    EFI_HANDLE drivers[] = {image_, nullptr};
    // The last argument keeps the connection from going on to the child handles.
    EXPECT_OK(BootServices().ConnectController(link_.Nic(), drivers, nullptr, false));
    settings_ = Must(ProtocolOn<EFI_IP4_CONFIG2_PROTOCOL>(link_.Nic()));
    binding_ = static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(
        Must(ProtocolOn(link_.Nic(), EFI_IP4_PROTOCOL::kServiceBindingGuid)));
    // With the peer known to ARP beforehand, frames to it leave during the call that sends them
    // and do not wait for a resolution.
    link_.AddNeighbour(kPeer, kPeerMac);
  }

  // An ASSERT inside a helper leaves only the helper, so after a failure here the test goes on
  // without an address.
  void SetStatic(uint32_t address = kStation, uint32_t mask = kMask) {
    const EFI_IP4_CONFIG2_MANUAL_ADDRESS manual{Ipv4ToNetwork(address), Ipv4ToNetwork(mask)};
    ASSERT_OK(settings_->SetData(settings_, Ip4Config2DataTypeManualAddress, sizeof(manual), &manual));
  }

  // The child comes unconfigured. Its handle is kept because DestroyChild wants the handle and not
  // the protocol; tests find the newest in children_.back().
  EFI_IP4_PROTOCOL* NewChild() {
    EFI_HANDLE child = nullptr;
    EXPECT_OK(binding_->CreateChild(binding_, &child));
    children_.push_back(child);
    return Must(ProtocolOn<EFI_IP4_PROTOCOL>(child));
  }

  // The station matches the default of SetStatic, so a child configured with this shares the
  // address that was set there.
  static EFI_IP4_CONFIG_DATA ChildConfiguration(uint8_t protocol = kIpProtocolUdp) {
    return {.DefaultProtocol = protocol,
            .AcceptBroadcast = true,
            .StationAddress = Ipv4ToNetwork(kStation),
            .SubnetMask = Ipv4ToNetwork(kMask),
            .TimeToLive = 64,
            .ReceiveTimeout = 0,
            .TransmitTimeout = 0};
  }

  // The service holds its managed-network child by driver, and its children hold that child by child controller: a
  // disconnect of the NIC reaches the service through it, as the managed network's own Stop would.
  void StopService() {
    // The handles are a copy, so it does no harm that a disconnect removes children from the link
    // during the loop.
    for (const EFI_HANDLE child : link_.ManagedChildHandles()) {
      EXPECT_OK(BootServices().DisconnectController(child, nullptr, nullptr));
    }
  }

  // Declared before link_, whose constructor already calls the boot services, and therefore also
  // destroyed after it.
  Machine machine_;
  EFI_HANDLE image_ = nullptr;
  FakeLink link_;
  EFI_IP4_CONFIG2_PROTOCOL* settings_ = nullptr;
  EFI_SERVICE_BINDING_PROTOCOL* binding_ = nullptr;
  std::vector<EFI_HANDLE> children_;
};

// A flag that an event sets.
struct Completion {
  // The event holds the address of done, so a Completion must stay where it was built: as a local
  // variable or inside a list node.
  Completion() { EXPECT_OK(BootServices().CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Set, &done, &event)); }
  // Closing the event keeps a later signal from writing to a flag that is gone.
  ~Completion() { Ignore(BootServices().CloseEvent(event)); }
  static void Set(EFI_EVENT, void* flag) { *static_cast<bool*>(flag) = true; }
  bool done = false;
  EFI_EVENT event = nullptr;
};

// What sending the bytes in one fragment came to: Transmit's answer, and whether the token had completed by its
// return, with what status.
struct Transmitted {
  EFI_STATUS status;
  bool done;
  EFI_STATUS token_status;
};

// The token and the transmit data are locals, so this suits only sends that end or are refused
// before Transmit returns. The peer's known address makes that so for the default destination.
Transmitted TransmitOnce(EFI_IP4_PROTOCOL* ip, std::span<uint8_t> data, uint32_t destination = kPeer) {
  EFI_IP4_TRANSMIT_DATA transmit{.DestinationAddress = Ipv4ToNetwork(destination),
                                 .TotalDataLength = static_cast<uint32_t>(data.size()),
                                 .FragmentCount = 1,
                                 .FragmentTable = {{static_cast<uint32_t>(data.size()), data.data()}}};
  Completion completion;
  EFI_IP4_COMPLETION_TOKEN token{.Event = completion.event, .Packet = {.TxData = &transmit}};
  const EFI_STATUS status = ip->Transmit(ip, &token);
  // A refused transmit should leave done false; the token's status has a meaning only when done is
  // true.
  return {status, completion.done, token.Status};
}

TEST_F(Ipv4Layer, AStaticAddressAnswersEchoRequests) {
  SetStatic();
  // Drops whatever setting the address put on the link, so that the count below is that of the
  // replies.
  link_.TakeSent();
  const std::vector<uint8_t> data = {'p', 'i', 'n', 'g', 0, 1, 2, 3};
  ASSERT_TRUE(link_.Deliver(MakeEchoRequest(kPeer, kStation, 1, data)));
  const auto sent = link_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].destination, kPeerMac);
  const Ipv4Header header = ParseSent(sent[0]);
  EXPECT_EQ(header.source, kStation);
  EXPECT_EQ(header.destination, kPeer);
  EXPECT_EQ(header.time_to_live, 64);
  EXPECT_EQ(header.protocol, kIpProtocolIcmp);
  // The sum runs over the header with its checksum field included, and a correct header then gives
  // all ones.
  EXPECT_EQ(ChecksumBlock(Bytes(sent[0].data).first(header.HeaderLength())), 0xFFFF);
  ByteReader reader(Bytes(sent[0].data).subspan(header.HeaderLength()));
  const Icmp4Message reply = Must(Icmp4Message::Parse(reader));
  EXPECT_EQ(reply.type, kIcmp4EchoReply);
  EXPECT_EQ(reply.SequenceNumber(), 1);
  EXPECT_EQ(ToVector(reply.body), data);
  // The frame went back to the link.
  EXPECT_EQ(link_.FramesHeld(), 0u);
}

// Requests with a zero checksum pass; a wrong one, another host's, or a damaged header draw no answer, and the
// link receive goes on.
TEST_F(Ipv4Layer, OnlyWellFormedRequestsForThisHostAreAnswered) {
  SetStatic();
  link_.TakeSent();
  auto zero_checksum = MakeEchoRequest(kPeer, kStation, 2, {1, 2});
  // Bytes 10 and 11 are the header checksum and byte 8 is the time to live.
  zero_checksum[10] = zero_checksum[11] = 0;
  zero_checksum[8] ^= 1;  // Then the time to live changes unnoticed.
  auto bad_checksum = MakeEchoRequest(kPeer, kStation, 3, {1, 2});
  // The same change as above, but with the old checksum left in place, so the sum no longer fits.
  bad_checksum[8] ^= 1;
  auto short_total = MakeEchoRequest(kPeer, kStation, 4, {1, 2});
  // The header still says 30 bytes, which is 20 of header, 8 of ICMP and 2 of data, while the
  // frame holds 29.
  short_total.pop_back();
  // Each case names the number of replies it should draw. The 19 bytes of 0x45 claim a 20-byte
  // version 4 header, one byte more than is there, and the last case shows that an echo without
  // data is still answered.
  const struct {
    std::vector<uint8_t> datagram;
    size_t replies;
  } cases[] = {
      {zero_checksum, 1},
      {bad_checksum, 0},
      {MakeEchoRequest(kPeer, Ip(192, 0, 2, 9), 5, {1}), 0},
      {short_total, 0},
      {std::vector<uint8_t>(19, 0x45), 0},
      {MakeEchoRequest(kPeer, kStation, 6, {}), 1},
  };
  for (const auto& test : cases) {
    // Deliver gives false when no receive is posted, so this also proves that the layer posted a
    // new one after the previous, possibly damaged, frame.
    ASSERT_TRUE(link_.Deliver(test.datagram));
    EXPECT_EQ(link_.TakeSent().size(), test.replies);
  }
  EXPECT_EQ(link_.FramesHeld(), 0u);
}

// Hostile peers: a flood of pieces that never complete, giant and cut frames, and options that leave the header.
// Echo still works afterwards, and once the pieces have aged out the pool is where it was.
TEST_F(Ipv4Layer, HostilePeersLeaveEchoWorkingAndThePoolAsItWas) {
  SetStatic();
  // One answered request first: the next hop that it caches stays.
  ASSERT_TRUE(link_.Deliver(MakeEchoRequest(kPeer, kStation, 1, {1})));
  link_.TakeSent();
  // Taken after the first answer, since the cached next hop would otherwise count as a leak.
  const size_t pool_before = machine_.PoolInUse();
  // The more-fragments flag is set on every piece, so the end of a datagram is never known and
  // none can complete.
  const auto piece = [](uint16_t identification, uint16_t offset_units, size_t length) {
    return MakeDatagram({.identification = identification,
                         .flags = Ipv4Header::kMoreFragments,
                         .fragment_offset = offset_units,
                         .time_to_live = 64,
                         .protocol = kIpProtocolUdp,
                         .source = kPeer,
                         .destination = kStation},
                        std::vector<uint8_t>(length, 0xAB));
  };
  // The 300 identifications repeat. Pieces that share one lie 900 units, or 7200 bytes, apart and
  // are 8 bytes long, so they never join: indexes 0 and 300 give offsets 0 and 900.
  for (uint16_t index = 0; index < 2000; ++index) {
    ASSERT_TRUE(link_.Deliver(piece(index % 300, static_cast<uint16_t>(index * 3 % 8000), 8)));
  }
  // The datagram itself is 1452 bytes of data and 28 of headers, 1480 in all, and fits the link
  // without fragments.
  auto giant = MakeEchoRequest(kPeer, kStation, 9, std::vector<uint8_t>(1480 - 28, 1));
  giant.resize(9000, 0);  // The header says less than the frame holds: padding, trimmed.
  // The header says 128 bytes, of which 60 are left.
  auto cut = MakeEchoRequest(kPeer, kStation, 10, std::vector<uint8_t>(100, 1));
  cut.resize(60);  // The header says more than the frame holds.
  // A record-route option whose length runs past the options.
  Ipv4Header with_options{.time_to_live = 64, .protocol = kIpProtocolIcmp, .source = kPeer, .destination = kStation};
  // Type 7 with a length of 0x27, or 39, in an option area of only 4 bytes.
  const uint8_t bad_option[] = {0x07, 0x27, 0x04, 0x00};
  with_options.options = bad_option;
  ASSERT_TRUE(link_.Deliver(giant));
  ASSERT_TRUE(link_.Deliver(cut));
  // The ICMP part is a valid echo request, as 0x0800 and 0xF7FF add up to 0xFFFF. Only the option
  // can be the reason for silence.
  ASSERT_TRUE(link_.Deliver(MakeDatagram(with_options, {8, 0, 0xF7, 0xFF, 0, 0, 0, 0})));
  EXPECT_EQ(link_.TakeSent().size(), 1u);  // The padded request only.
  ASSERT_TRUE(link_.Deliver(MakeEchoRequest(kPeer, kStation, 11, {1, 2, 3})));
  EXPECT_EQ(link_.TakeSent().size(), 1u);
  // The pieces hold their frames until they age out, so time must pass before frames and pool can
  // be compared.
  machine_.RunFor(Seconds(121));
  EXPECT_EQ(link_.FramesHeld(), 0u);
  EXPECT_EQ(machine_.PoolInUse(), pool_before);
}

// A promiscuous child sees requests for other hosts; the layer does not answer them.
TEST_F(Ipv4Layer, RequestsSeenOnlyPromiscuouslyAreNotAnswered) {
  SetStatic();
  EFI_IP4_PROTOCOL* ip = NewChild();
  EFI_IP4_CONFIG_DATA configuration = ChildConfiguration(kIpProtocolIcmp);
  configuration.AcceptPromiscuous = true;
  ASSERT_OK(ip->Configure(ip, &configuration));
  // The child's wish has to reach the managed network, or the NIC would filter out frames for
  // other hosts.
  EXPECT_TRUE(link_.LastConfiguration().EnablePromiscuousReceive);
  link_.TakeSent();
  Completion completion;
  EFI_IP4_COMPLETION_TOKEN token{.Event = completion.event};
  ASSERT_OK(ip->Receive(ip, &token));
  // Neither the station's address nor a broadcast, so only the promiscuous setting lets it
  // through.
  ASSERT_TRUE(link_.Deliver(MakeEchoRequest(kPeer, Ip(192, 0, 2, 77), 1, {1})));
  EXPECT_TRUE(link_.TakeSent().empty());
  // The child did receive the request, so the silence above is a decision of the layer and not a
  // lost frame.
  ASSERT_TRUE(completion.done);
  ASSERT_OK(BootServices().SignalEvent(token.Packet.RxData->RecycleSignal));
  ASSERT_OK(ip->Configure(ip, nullptr));
  // The played NIC keeps its last configuration when it is merely stopped, so false here means
  // that a new one without the flag was given.
  EXPECT_FALSE(link_.LastConfiguration().EnablePromiscuousReceive);
}

// Whichever allocation fails while a frame is taken in and answered, that frame may be lost, but reception goes on:
// the next request is answered, and no frame stays held.
TEST_F(Ipv4Layer, AFailedReceiveDoesNotEndReception) {
  SetStatic();
  // An answered request first, so that the next hop is already cached when the failures begin.
  ASSERT_TRUE(link_.Deliver(MakeEchoRequest(kPeer, kStation, 1, {1})));
  for (size_t nth = 2; nth < 12; ++nth) {  // The first is the played card's own.
    link_.TakeSent();
    machine_.FailAllocation(nth);
    // Only the delivery is asserted here; whether this request is answered depends on which
    // allocation fails.
    ASSERT_TRUE(link_.Deliver(MakeEchoRequest(kPeer, kStation, 2, {1}))) << nth;
    machine_.FailAllocation(0);
    ASSERT_TRUE(link_.Deliver(MakeEchoRequest(kPeer, kStation, 3, {1}))) << nth;
    // One frame or two: the second request must be answered, and the first may have been as well.
    EXPECT_FALSE(link_.TakeSent().empty()) << nth;
    EXPECT_EQ(link_.FramesHeld(), 0u) << nth;
  }
}

// With 1480 bytes of payload per frame, 4000 bytes split into 1480, 1480 and 1040, and the piece
// with the highest offset leaves first.
TEST_F(Ipv4Layer, AChildSendsALargeDatagramInPiecesLastFirst) {
  SetStatic();
  EFI_IP4_PROTOCOL* ip = NewChild();
  const EFI_IP4_CONFIG_DATA configuration = ChildConfiguration();
  ASSERT_OK(ip->Configure(ip, &configuration));
  link_.TakeSent();

  std::vector<uint8_t> data(4000);
  // The pattern starts differently in each piece, with 0, 120 and 240 at offsets 0, 1480 and 2960,
  // so exchanged pieces would show in the comparison.
  for (size_t index = 0; index < data.size(); ++index) data[index] = static_cast<uint8_t>(index * 7);
  const Transmitted transmitted = TransmitOnce(ip, data);
  ASSERT_OK(transmitted.status);
  EXPECT_TRUE(transmitted.done);
  EXPECT_OK(transmitted.token_status);

  const auto sent = link_.TakeSent();
  ASSERT_EQ(sent.size(), 3u);
  const uint32_t offsets[] = {2960, 1480, 0};
  const uint32_t lengths[] = {1040, 1480, 1480};
  std::vector<uint8_t> joined(4000);
  for (size_t index = 0; index < 3; ++index) {
    const Ipv4Header header = ParseSent(sent[index]);
    EXPECT_EQ(header.FragmentOffsetInBytes(), offsets[index]);
    EXPECT_EQ(header.total_length - header.HeaderLength(), lengths[index]);
    // The first frame sent is the end of the datagram, so it alone lacks the flag.
    EXPECT_EQ(header.MoreFragments(), index != 0);
    // A receiver joins pieces by their identification, which therefore must be the same in all
    // three.
    EXPECT_EQ(header.identification, ParseSent(sent[0]).identification);
    EXPECT_EQ(ChecksumBlock(Bytes(sent[index].data).first(header.HeaderLength())), 0xFFFF);
    // No options were given, so the payload begins at byte 20.
    std::copy(sent[index].data.begin() + 20, sent[index].data.end(), joined.begin() + offsets[index]);
  }
  EXPECT_EQ(joined, data);
}

TEST_F(Ipv4Layer, TransmitRefusesWhatItCannotSend) {
  SetStatic();
  EFI_IP4_PROTOCOL* ip = NewChild();
  const EFI_IP4_CONFIG_DATA configuration = ChildConfiguration();
  ASSERT_OK(ip->Configure(ip, &configuration));
  // Static because of its size; the largest attempt names all 65536 bytes.
  static uint8_t data[65536];
  // One byte more than the 40 that an IPv4 header can carry as options.
  uint8_t options[41] = {};
  // A fragment length of 0 means one fragment as long as the total; another value makes the table
  // disagree with the total.
  const auto attempt = [&](uint32_t total, uint32_t options_length, uint32_t fragment = 0) {
    EFI_IP4_TRANSMIT_DATA transmit{.DestinationAddress = Ipv4ToNetwork(kPeer),
                                   .OptionsLength = options_length,
                                   .OptionsBuffer = options,
                                   .TotalDataLength = total,
                                   .FragmentCount = 1,
                                   .FragmentTable = {{fragment == 0 ? total : fragment, data}}};
    Completion completion;
    EFI_IP4_COMPLETION_TOKEN token{.Event = completion.event, .Packet = {.TxData = &transmit}};
    return ip->Transmit(ip, &token);
  };
  // More than the 16-bit total length can say, even without a header.
  EXPECT_EQ(attempt(65536, 0), EFI_BAD_BUFFER_SIZE);
  // 65476 bytes of data, 40 of options and 20 of header make 65536, one above the largest
  // datagram.
  EXPECT_EQ(attempt(65476, 40), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ(attempt(100, 41), EFI_INVALID_PARAMETER);
  // The table holds 99 bytes where the total promises 100.
  EXPECT_EQ(attempt(100, 0, 99), EFI_INVALID_PARAMETER);
  EXPECT_EQ(attempt(0, 0), EFI_INVALID_PARAMETER);
  // Eight options of one byte each, no operations.
  std::fill_n(options, 8, 1);
  // A legal length, a multiple of 4 that makes a 28-byte header, shows that the refusals above are
  // not for options as such.
  EXPECT_OK(attempt(100, 8));
}

TEST_F(Ipv4Layer, AChildReceivesReassembledDatagramsWithTheirHeader) {
  SetStatic();
  EFI_IP4_PROTOCOL* ip = NewChild();
  const EFI_IP4_CONFIG_DATA configuration = ChildConfiguration();
  ASSERT_OK(ip->Configure(ip, &configuration));

  std::vector<uint8_t> payload(3000);
  for (size_t index = 0; index < payload.size(); ++index) payload[index] = static_cast<uint8_t>(index);
  // The offset field counts units of 8 bytes, so start must be a multiple of 8: 1000 becomes 125
  // and 2000 becomes 250.
  const auto piece = [&](uint32_t start, uint32_t length, bool more) {
    Ipv4Header header{.identification = 99,
                      .flags = static_cast<uint8_t>(more ? Ipv4Header::kMoreFragments : 0),
                      .fragment_offset = static_cast<uint16_t>(start / 8),
                      .time_to_live = 64,
                      .protocol = kIpProtocolUdp,
                      .source = kPeer,
                      .destination = kStation};
    return MakeDatagram(header, {payload.begin() + start, payload.begin() + start + length});
  };
  // The end arrives first, so the layer learns the full length, 3000, before it has the beginning.
  ASSERT_TRUE(link_.Deliver(piece(2000, 1000, false)));
  ASSERT_TRUE(link_.Deliver(piece(1000, 1000, true)));
  Completion completion;
  EFI_IP4_COMPLETION_TOKEN token{.Event = completion.event};
  ASSERT_OK(ip->Receive(ip, &token));
  // The first 1000 bytes are still missing, so the token has to wait.
  EXPECT_FALSE(completion.done);
  ASSERT_TRUE(link_.Deliver(piece(0, 1000, true)));
  ASSERT_TRUE(completion.done);
  ASSERT_OK(token.Status);
  const EFI_IP4_RECEIVE_DATA& received = *token.Packet.RxData;
  EXPECT_EQ(received.HeaderLength, 20u);
  // The header is as on the wire, rewritten for the whole datagram.
  ByteReader reader({reinterpret_cast<const uint8_t*>(received.Header), received.HeaderLength});
  const Ipv4Header header = Must(Ipv4Header::Parse(reader));
  // 3000 bytes of payload and one 20-byte header; the headers of the three pieces are not counted.
  EXPECT_EQ(header.total_length, 3020);
  EXPECT_FALSE(header.IsFragment());
  EXPECT_EQ(header.source, kPeer);
  std::vector<uint8_t> joined;
  // The data may come in several fragments, so the test joins them and does not rely on their
  // number.
  for (uint32_t index = 0; index < received.FragmentCount; ++index) {
    const auto* bytes = static_cast<const uint8_t*>(received.FragmentTable[index].FragmentBuffer);
    joined.insert(joined.end(), bytes, bytes + received.FragmentTable[index].FragmentLength);
  }
  EXPECT_EQ(received.DataLength, 3000u);
  EXPECT_EQ(joined, payload);
  // The frames stay with the receiver until it signals the recycle event, so they must not have
  // gone back yet.
  EXPECT_GT(link_.FramesHeld(), 0u);
  ASSERT_OK(BootServices().SignalEvent(received.RecycleSignal));
  EXPECT_EQ(link_.FramesHeld(), 0u);
}

// A receiver may give a datagram back after its child went; the frame still returns, and nothing is touched twice.
TEST_F(Ipv4Layer, RecyclingAfterTheChildWentIsSafe) {
  SetStatic();
  Completion completion;  // Its event is pool memory too.
  // Counted before the child exists, so everything that belongs to the child and its datagrams has
  // to be gone at the end.
  const size_t pool_before = machine_.PoolInUse();
  EFI_IP4_PROTOCOL* ip = NewChild();
  const EFI_IP4_CONFIG_DATA configuration = ChildConfiguration();
  ASSERT_OK(ip->Configure(ip, &configuration));
  const auto datagram = MakeDatagram(
      {.time_to_live = 64, .protocol = kIpProtocolUdp, .source = kPeer, .destination = kStation}, {1, 2, 3, 4});
  ASSERT_TRUE(link_.Deliver(datagram));
  ASSERT_TRUE(link_.Deliver(datagram));  // Stays queued.
  EFI_IP4_COMPLETION_TOKEN token{.Event = completion.event};
  ASSERT_OK(ip->Receive(ip, &token));
  ASSERT_TRUE(completion.done);
  // Taken out now, so that nothing needs to be read through the token once the child is gone.
  EFI_EVENT recycle = token.Packet.RxData->RecycleSignal;
  ASSERT_OK(binding_->DestroyChild(binding_, children_.back()));
  // Destroying the child gives back the queued datagram; the one that the receiver holds must
  // survive it.
  EXPECT_EQ(link_.FramesHeld(), 1u);
  ASSERT_OK(BootServices().SignalEvent(recycle));
  EXPECT_EQ(link_.FramesHeld(), 0u);
  EXPECT_EQ(machine_.PoolInUse(), pool_before);
}

TEST_F(Ipv4Layer, AnUnresolvedNextHopHoldsItsFramesUntilArpAnswers) {
  SetStatic();
  EFI_IP4_PROTOCOL* ip = NewChild();
  const EFI_IP4_CONFIG_DATA configuration = ChildConfiguration();
  ASSERT_OK(ip->Configure(ip, &configuration));
  link_.TakeSent();
  uint8_t data[8] = {};
  // Transmit data and token belong to the caller, because the layer uses them until the token
  // completes, long after this returns.
  const auto send = [&](uint32_t destination, Completion& completion, EFI_IP4_TRANSMIT_DATA& transmit,
                        EFI_IP4_COMPLETION_TOKEN& token) {
    transmit = {.DestinationAddress = Ipv4ToNetwork(destination),
                .TotalDataLength = 8,
                .FragmentCount = 1,
                .FragmentTable = {{8, data}}};
    token = {.Event = completion.event, .Packet = {.TxData = &transmit}};
    return ip->Transmit(ip, &token);
  };
  Completion first, second, silent;
  EFI_IP4_TRANSMIT_DATA transmits[3];
  EFI_IP4_COMPLETION_TOKEN tokens[3];
  ASSERT_OK(send(Ip(192, 0, 2, 7), first, transmits[0], tokens[0]));
  ASSERT_OK(send(Ip(192, 0, 2, 7), second, transmits[1], tokens[1]));
  // A second address that nobody will add as a neighbour, so its resolution fails.
  ASSERT_OK(send(Ip(192, 0, 2, 8), silent, transmits[2], tokens[2]));
  EXPECT_EQ(link_.PendingResolutions(), 2u);  // One per next hop.
  EXPECT_TRUE(link_.TakeSent().empty());
  link_.AddNeighbour(Ip(192, 0, 2, 7), {2, 0, 0, 0, 0, 7});
  link_.AnswerResolutions();
  EXPECT_EQ(link_.TakeSent().size(), 2u);
  ASSERT_TRUE(first.done && second.done && silent.done);
  EXPECT_OK(tokens[0].Status);
  EXPECT_OK(tokens[1].Status);
  // The failure reaches the sender through the token, since Transmit had already returned success.
  EXPECT_EQ(tokens[2].Status, EFI_NO_MAPPING);
}

// An answer that comes while the layer asks ARP, before the request returns, still sends the frame that waited.
TEST_F(Ipv4Layer, AnAnswerWithinTheRequestSendsTheFrame) {
  SetStatic();
  EFI_IP4_PROTOCOL* ip = NewChild();
  const EFI_IP4_CONFIG_DATA configuration = ChildConfiguration();
  ASSERT_OK(ip->Configure(ip, &configuration));
  link_.TakeSent();
  // Kept apart from the neighbours, for which the request would simply return success. Here the
  // event comes first and the return still says not ready.
  link_.AnswerWithinRequest(Ip(192, 0, 2, 7), {2, 0, 0, 0, 0, 7});
  uint8_t data[8] = {};
  EFI_IP4_TRANSMIT_DATA transmit{.DestinationAddress = Ipv4ToNetwork(Ip(192, 0, 2, 7)),
                                 .TotalDataLength = 8,
                                 .FragmentCount = 1,
                                 .FragmentTable = {{8, data}}};
  Completion sent;
  EFI_IP4_COMPLETION_TOKEN token{.Event = sent.event, .Packet = {.TxData = &transmit}};
  ASSERT_OK(ip->Transmit(ip, &token));
  // Runs what the layer may have put off while the request was still on its way.
  RunDeferredCalls();
  const std::vector<SentFrame> frames = link_.TakeSent();
  ASSERT_EQ(frames.size(), 1u);
  // The address must be the one that the event brought, although the request itself reported no
  // answer.
  EXPECT_EQ(frames[0].destination, (std::vector<uint8_t>{2, 0, 0, 0, 0, 7}));
  ASSERT_TRUE(sent.done);
  EXPECT_OK(token.Status);
}

// Frames waiting for resolution are bounded: 16 addresses, 32 frames each; the oldest frame of a full queue goes,
// and a frame for a 17th address is refused.
TEST_F(Ipv4Layer, WaitingForResolutionIsBounded) {
  SetStatic();
  EFI_IP4_PROTOCOL* ip = NewChild();
  const EFI_IP4_CONFIG_DATA configuration = ChildConfiguration();
  ASSERT_OK(ip->Configure(ip, &configuration));
  uint8_t data[8] = {};
  // Keeps all that one send needs alive together. The list leaves its nodes in place, as the
  // layer's pointers and the event's context require.
  struct Send {
    EFI_IP4_TRANSMIT_DATA transmit;
    Completion completion;
    EFI_IP4_COMPLETION_TOKEN token;
  };
  std::list<Send> sends;
  const auto send = [&](uint32_t destination) {
    Send& one = sends.emplace_back();
    one.transmit = {.DestinationAddress = Ipv4ToNetwork(destination),
                    .TotalDataLength = sizeof(data),
                    .FragmentCount = 1,
                    .FragmentTable = {{sizeof(data), data}}};
    one.token = {.Event = one.completion.event, .Packet = {.TxData = &one.transmit}};
    return ip->Transmit(ip, &one.token);
  };
  // Hosts 10 to 25 are the 16 addresses that may wait.
  for (uint32_t host = 10; host < 26; ++host) ASSERT_OK(send(Ip(192, 0, 2, host)));
  EXPECT_EQ(send(Ip(192, 0, 2, 26)), EFI_OUT_OF_RESOURCES);
  // Remembered as a pointer, which stays good while more sends are added to the list.
  const Send* refused = &sends.back();
  // 32 more frames on top of the first make 33 for this address, one over its limit.
  for (int frame = 1; frame < 33; ++frame) ASSERT_OK(send(Ip(192, 0, 2, 10)));
  // The first frame for 192.0.2.10 made room for the 33rd.
  EXPECT_TRUE(sends.front().completion.done);
  // The displaced frame fails through its token, while the newer transmit that took its place
  // succeeds.
  EXPECT_EQ(sends.front().token.Status, EFI_OUT_OF_RESOURCES);
  // No neighbour was added, so the resolutions fail, and that too must complete the tokens.
  link_.AnswerResolutions();
  // Every frame that was taken ends, answered or not; the refused one was never taken.
  for (const Send& one : sends) EXPECT_TRUE(one.completion.done || &one == refused);
}

TEST_F(Ipv4Layer, SubnetBroadcastsGoWithoutResolutionButNotOnAOneAddressLink) {
  SetStatic(Ip(192, 0, 2, 5), Ip(255, 255, 255, 0));
  EFI_IP4_PROTOCOL* ip = NewChild();
  EFI_IP4_CONFIG_DATA configuration = ChildConfiguration();
  ASSERT_OK(ip->Configure(ip, &configuration));
  link_.TakeSent();
  uint8_t data[8] = {};
  EFI_IP4_TRANSMIT_DATA transmit{.DestinationAddress = Ipv4ToNetwork(Ip(192, 0, 2, 255)),
                                 .TotalDataLength = 8,
                                 .FragmentCount = 1,
                                 .FragmentTable = {{8, data}}};
  Completion completion;
  EFI_IP4_COMPLETION_TOKEN token{.Event = completion.event, .Packet = {.TxData = &transmit}};
  ASSERT_OK(ip->Transmit(ip, &token));
  const auto sent = link_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].destination, std::vector<uint8_t>(6, 0xFF));
  EXPECT_EQ(link_.PendingResolutions(), 0u);

  // On a /31 the all-ones host is the peer: it is resolved, not broadcast.
  EFI_IP4_PROTOCOL* pair = NewChild();
  configuration.StationAddress = Ipv4ToNetwork(Ip(198, 51, 100, 4));
  configuration.SubnetMask = Ipv4ToNetwork(Ip(255, 255, 255, 254));
  ASSERT_OK(pair->Configure(pair, &configuration));
  transmit.DestinationAddress = Ipv4ToNetwork(Ip(198, 51, 100, 5));
  Completion to_peer;
  EFI_IP4_COMPLETION_TOKEN peer_token{.Event = to_peer.event, .Packet = {.TxData = &transmit}};
  ASSERT_OK(pair->Transmit(pair, &peer_token));
  EXPECT_TRUE(link_.TakeSent().empty());
  // The open request proves that the frame waits for the peer's address; a broadcast would have
  // gone out at once.
  EXPECT_EQ(link_.PendingResolutions(), 1u);
}

// A raw child's data begins with its own header, which must fit the first fragment and forbid fragmenting; whatever
// the answer, the caller's fragment table is left as it was.
TEST_F(Ipv4Layer, RawTransmitsCheckTheCallersHeader) {
  SetStatic();
  EFI_IP4_PROTOCOL* ip = NewChild();
  EFI_IP4_CONFIG_DATA configuration = ChildConfiguration();
  configuration.RawData = true;
  ASSERT_OK(ip->Configure(ip, &configuration));
  link_.TakeSent();
  const auto datagram = [](uint8_t flags) {
    return MakeDatagram(
        {.flags = flags, .time_to_live = 9, .protocol = kIpProtocolUdp, .source = kStation, .destination = kPeer},
        {1, 2, 3, 4, 5, 6, 7, 8});
  };
  // The datagram is 20 bytes of header and 8 of data. A first fragment of 28 holds it all, 20 ends
  // with the header, and 12 cuts the header.
  const struct {
    std::vector<uint8_t> bytes;
    uint32_t first_fragment;
    EFI_STATUS status;
  } cases[] = {
      {datagram(Ipv4Header::kDontFragment), 28, EFI_SUCCESS},
      {datagram(Ipv4Header::kDontFragment), 20, EFI_SUCCESS},  // The header alone in the first fragment.
      {datagram(0), 28, EFI_INVALID_PARAMETER},
      {datagram(Ipv4Header::kDontFragment), 12, EFI_INVALID_PARAMETER},  // The header runs past its fragment.
  };
  for (const auto& test : cases) {
    std::vector<uint8_t> bytes = test.bytes;
    EFI_IP4_FRAGMENT_DATA first{test.first_fragment, bytes.data()};
    // Whatever the first fragment does not hold goes into a second one, so 20 leaves 8 bytes and
    // 12 leaves 16.
    const uint32_t count = test.first_fragment == bytes.size() ? 1 : 2;
    // The second descriptor lies right behind the one-element table, where the layer reads it as
    // FragmentTable[1].
    struct {
      EFI_IP4_TRANSMIT_DATA data;
      EFI_IP4_FRAGMENT_DATA second;
    } transmit{
        {.TotalDataLength = static_cast<uint32_t>(bytes.size()), .FragmentCount = count, .FragmentTable = {first}},
        {static_cast<uint32_t>(bytes.size() - test.first_fragment), bytes.data() + test.first_fragment}};
    Completion completion;
    EFI_IP4_COMPLETION_TOKEN token{.Event = completion.event, .Packet = {.TxData = &transmit.data}};
    EXPECT_EQ(ip->Transmit(ip, &token), test.status);
    // To send a raw datagram the layer may step over the caller's header in the table, so both
    // fields are compared after success and after refusal.
    EXPECT_EQ(transmit.data.FragmentTable[0].FragmentLength, first.FragmentLength);
    EXPECT_EQ(transmit.data.FragmentTable[0].FragmentBuffer, first.FragmentBuffer);
    const auto sent = link_.TakeSent();
    ASSERT_EQ(sent.size(), test.status == EFI_SUCCESS ? 1u : 0u);
    // The bytes go out as given, the caller's header included.
    if (!sent.empty()) EXPECT_EQ(sent[0].data, bytes);
  }
}

// A datagram that waits for a receive token lives as long as the child's receive time-out, rounded up to seconds.
TEST_F(Ipv4Layer, QueuedDatagramsAgeWithTheReceiveTimeout) {
  SetStatic();
  EFI_IP4_PROTOCOL* ip = NewChild();
  EFI_IP4_CONFIG_DATA configuration = ChildConfiguration();
  // The value is in microseconds, so this is 2.5 seconds, which rounds up to 3.
  configuration.ReceiveTimeout = 2500000;
  ASSERT_OK(ip->Configure(ip, &configuration));
  const auto datagram = MakeDatagram(
      {.time_to_live = 64, .protocol = kIpProtocolUdp, .source = kPeer, .destination = kStation}, {1, 2, 3, 4});
  // No token is posted, so the datagram waits in the child's queue.
  ASSERT_TRUE(link_.Deliver(datagram));
  // Half a second past the rounded time-out, so the datagram must be gone.
  machine_.RunFor(Milliseconds(3500));
  EXPECT_EQ(link_.FramesHeld(), 0u);
  Completion completion;
  EFI_IP4_COMPLETION_TOKEN token{.Event = completion.event};
  ASSERT_OK(ip->Receive(ip, &token));
  // An aged datagram must not be handed to a token that comes later.
  EXPECT_FALSE(completion.done);
  // Cancelling also takes the token away from the layer before the locals go out of scope.
  ASSERT_OK(ip->Cancel(ip, &token));
  EXPECT_TRUE(completion.done);
  EXPECT_EQ(token.Status, EFI_ABORTED);
}

// A token that is queued is the caller's answer: a delivery that fails for lack of memory is tried again.
TEST_F(Ipv4Layer, AReceiveThatCannotDeliverYetStillSucceeds) {
  SetStatic();
  EFI_IP4_PROTOCOL* ip = NewChild();
  const EFI_IP4_CONFIG_DATA configuration = ChildConfiguration();
  ASSERT_OK(ip->Configure(ip, &configuration));
  const auto datagram = MakeDatagram(
      {.time_to_live = 64, .protocol = kIpProtocolUdp, .source = kPeer, .destination = kStation}, {1, 2, 3, 4});
  // Queued first, so that Receive has something to deliver at once and meets the failing
  // allocation.
  ASSERT_TRUE(link_.Deliver(datagram));
  Completion completion;
  EFI_IP4_COMPLETION_TOKEN token{.Event = completion.event};
  machine_.FailAllocation(2);  // The token's place in the map is had; the delivery is not.
  EXPECT_OK(ip->Receive(ip, &token));
  // Makes sure that the failure really took place; otherwise the checks around it would prove
  // nothing.
  ASSERT_TRUE(machine_.AllocationFailed());
  EXPECT_FALSE(completion.done);
  // The next arrival makes the layer try again. Two datagrams are then there for one token, and
  // one stays queued.
  ASSERT_TRUE(link_.Deliver(datagram));
  ASSERT_TRUE(completion.done);
  EXPECT_OK(token.Status);
  ASSERT_OK(BootServices().SignalEvent(token.Packet.RxData->RecycleSignal));
}

TEST_F(Ipv4Layer, ConfigureChecksStationsAndChanges) {
  SetStatic();
  EFI_IP4_PROTOCOL* ip = NewChild();
  EFI_IP4_CONFIG_DATA configuration = ChildConfiguration();
  // The network's own number, with all host bits zero, cannot be a station.
  configuration.StationAddress = Ipv4ToNetwork(Ip(10, 0, 0, 0));
  configuration.SubnetMask = Ipv4ToNetwork(Ip(255, 0, 0, 0));
  EXPECT_EQ(ip->Configure(ip, &configuration), EFI_INVALID_PARAMETER);
  configuration = ChildConfiguration();
  ASSERT_OK(ip->Configure(ip, &configuration));
  // A configured child may change its time to live without being stopped first.
  configuration.TimeToLive = 9;
  EXPECT_OK(ip->Configure(ip, &configuration));
  // Another station is a different matter: the child must be unconfigured before it can move.
  configuration.StationAddress = Ipv4ToNetwork(Ip(192, 0, 2, 6));
  EXPECT_EQ(ip->Configure(ip, &configuration), EFI_ALREADY_STARTED);
  const EFI_IPv4_ADDRESS unicast = Ipv4ToNetwork(Ip(10, 0, 0, 1));
  const EFI_IPv4_ADDRESS group = Ipv4ToNetwork(Ip(224, 1, 2, 3));
  EXPECT_EQ(ip->Groups(ip, true, &unicast), EFI_INVALID_PARAMETER);
  // The group is valid but was not joined, which is a different error from an address that is no
  // group.
  EXPECT_EQ(ip->Groups(ip, false, &group), EFI_NOT_FOUND);
  EXPECT_OK(ip->Groups(ip, true, &group));
  EXPECT_EQ(ip->Groups(ip, true, &group), EFI_ALREADY_STARTED);
  EFI_IP4_COMPLETION_TOKEN stranger{};
  // A token that was never queued is reported as unknown and not taken as success.
  EXPECT_EQ(ip->Cancel(ip, &stranger), EFI_NOT_FOUND);
  EFI_IP4_MODE_DATA mode{};
  ASSERT_OK(ip->GetModeData(ip, &mode, nullptr, nullptr));
  EXPECT_EQ(mode.IcmpTypeCount, 23u);
  EXPECT_EQ(mode.GroupCount, 1u);
  // No gateway has been set, so there is only one route.
  EXPECT_EQ(mode.RouteCount, 1u);
  // Unconfigured again, and once more: nothing is released twice.
  EXPECT_OK(ip->Configure(ip, nullptr));
  EXPECT_OK(ip->Configure(ip, nullptr));
  // The answer for a null token shows that the child's state is checked before the token is.
  EXPECT_EQ(ip->Transmit(ip, nullptr), EFI_NOT_STARTED);
}

// Joining reports the group at once, with the router alert and a time to live of 1; the last member's leave goes to
// all routers. While a version-1 querier is heard, reports are of version 1 and nobody leaves aloud.
TEST_F(Ipv4Layer, GroupsAreReportedAndLeftAsTheQuerierExpects) {
  SetStatic();
  EFI_IP4_PROTOCOL* ip = NewChild();
  const EFI_IP4_CONFIG_DATA configuration = ChildConfiguration();
  ASSERT_OK(ip->Configure(ip, &configuration));
  // Joins and leaves are counted frame by frame below, so earlier traffic has to be out of the
  // way.
  link_.TakeSent();
  // Checks what the layer's IGMP frames have in common and gives the IPv4 destination with the
  // message.
  const auto igmp_of = [](const SentFrame& frame) {
    ByteReader reader(frame.data);
    const Ipv4Header header = Must(Ipv4Header::Parse(reader));
    EXPECT_EQ(header.protocol, kIpProtocolIgmp);
    EXPECT_EQ(header.time_to_live, 1);
    // The four option bytes make the header 24 bytes long, so the message is read from what the
    // reader has left.
    EXPECT_EQ(ToVector(header.options), (std::vector<uint8_t>{0x94, 0x04, 0x00, 0x00}));
    ByteReader message(reader.Rest());
    return std::pair(header.destination, Must(IgmpMessage::Parse(message)));
  };
  const EFI_IPv4_ADDRESS group = Ipv4ToNetwork(Ip(224, 1, 2, 3));
  ASSERT_OK(ip->Groups(ip, true, &group));
  auto sent = link_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  // Multicast needs no ARP: the link address comes from the low 23 bits of the group.
  EXPECT_EQ(sent[0].destination, (std::vector<uint8_t>{0x01, 0x00, 0x5E, 0x01, 0x02, 0x03}));
  auto [to, report] = igmp_of(sent[0]);
  EXPECT_EQ(to, Ip(224, 1, 2, 3));
  EXPECT_EQ(report.type, kIgmpV2MembershipReport);
  EXPECT_EQ(report.group, Ip(224, 1, 2, 3));
  ASSERT_OK(ip->Groups(ip, false, &group));
  sent = link_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  auto [leave_to, leave] = igmp_of(sent[0]);
  EXPECT_EQ(leave_to, Ip(224, 0, 0, 2));
  EXPECT_EQ(leave.type, kIgmpLeaveGroup);

  // A version-1 query: a maximum response time of 0.
  const IgmpMessage query{.type = kIgmpMembershipQuery};
  std::vector<uint8_t> payload(IgmpMessage::kSize);
  ByteWriter writer(payload);
  ASSERT_OK(query.Write(writer));
  ASSERT_TRUE(link_.Deliver(MakeDatagram(
      {.time_to_live = 1, .protocol = kIpProtocolIgmp, .source = kPeer, .destination = Ip(224, 0, 0, 1)}, payload)));
  ASSERT_OK(ip->Groups(ip, true, &group));
  sent = link_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(igmp_of(sent[0]).second.type, kIgmpV1MembershipReport);
  ASSERT_OK(ip->Groups(ip, false, &group));
  // Version 1 has no leave message, so the group is left without a frame.
  EXPECT_TRUE(link_.TakeSent().empty());
}

// No address has been set. Configure cannot give one yet and says so, but the call still has a
// lasting effect: the policy changes.
TEST_F(Ipv4Layer, ADefaultAddressChildTurnsThePolicyToDhcp) {
  EFI_IP4_PROTOCOL* ip = NewChild();
  EFI_IP4_CONFIG_DATA configuration = ChildConfiguration();
  configuration.UseDefaultAddress = true;
  EXPECT_EQ(ip->Configure(ip, &configuration), EFI_NO_MAPPING);
  EFI_IP4_CONFIG2_POLICY policy{};
  size_t size = sizeof(policy);
  ASSERT_OK(settings_->GetData(settings_, Ip4Config2DataTypePolicy, &size, &policy));
  EXPECT_EQ(policy, Ip4Config2PolicyDhcp);
}

// A DHCP server on the played link: it answers discovers with offers and requests with acknowledgements, for the
// core's DHCPv4 client that runs over this layer. Gives whether it acknowledged.
bool ServeDhcp(FakeLink& link, Machine& machine, const DhcpLease& lease, uint32_t server) {
  // At most 50 steps of 100 milliseconds, so a client that never asks ends the wait after 5
  // seconds of the machine's time.
  for (int round = 0; round < 50; ++round) {
    machine.RunFor(Milliseconds(100));
    for (const SentFrame& frame : link.TakeSent()) {
      ByteReader reader(frame.data);
      const auto header = Ipv4Header::Parse(reader);
      if (!header || header->protocol != kIpProtocolUdp) continue;
      const auto udp = UdpHeader::Parse(reader, reader.Rest().size());
      // Port 67 is the server's, so only what a client sends to a server is looked at.
      if (!udp || udp->destination_port != 67) continue;
      ByteReader body(reader.Rest().first(udp->PayloadLength()));
      const auto request = Dhcp4Message::Parse(body);
      if (!request) continue;
      const auto type = FindDhcp4Option(*request, kDhcp4OptionMessageType);
      // The search can fail, or succeed without finding the option; both leave nothing to answer.
      if (!type || !*type) continue;
      // A discover gets an offer, and any other message type an acknowledgement.
      const uint8_t kind = (*type)->Data()[0] == kDhcp4Discover ? kDhcp4Offer : kDhcp4Ack;
      std::vector<uint8_t> options;
      // Writes one option as code, length and data. The length is a single byte, so data may have
      // at most 255 bytes.
      const auto put = [&](uint8_t code, std::vector<uint8_t> data) {
        options.push_back(code);
        options.push_back(static_cast<uint8_t>(data.size()));
        options.insert(options.end(), data.begin(), data.end());
      };
      const auto bytes_of = [](uint32_t address) {
        const EFI_IPv4_ADDRESS network = Ipv4ToNetwork(address);
        return std::vector<uint8_t>(network.Addr, network.Addr + 4);
      };
      put(kDhcp4OptionMessageType, {kind});
      put(kDhcp4OptionServerIdentifier, bytes_of(server));
      // Four bytes, highest first: 65536 seconds, far longer than the tests run.
      put(kDhcp4OptionLeaseTime, {0, 1, 0, 0});
      put(kDhcp4OptionSubnetMask, bytes_of(lease.mask));
      put(kDhcp4OptionRouter, bytes_of(lease.router));
      // Copied raw, so the lease's extra options must bring their own codes and lengths. The end
      // mark has to follow them.
      options.insert(options.end(), lease.options.begin(), lease.options.end());
      options.push_back(kDhcp4OptionEnd);
      // The transaction number and the hardware address are echoed from the request, as a client
      // uses them to recognize its own reply.
      Dhcp4Message reply{.operation = Dhcp4Message::kBootReply,
                         .hardware_type = 1,
                         .hardware_length = 6,
                         .transaction_id = request->transaction_id,
                         .flags = request->flags,
                         .your_address = lease.address,
                         .server_address = server,
                         .client_hardware = request->client_hardware,
                         .options = options};
      // Both name fields have a fixed size in the message, so they are filled with zeros and must
      // live until the reply is written.
      std::vector<uint8_t> empty_name(Dhcp4Message::kServerNameSize), empty_file(Dhcp4Message::kFileSize);
      reply.server_name = empty_name;
      reply.file = empty_file;
      // Sized exactly before writing: UDP header, fixed part of the message, then the options.
      std::vector<uint8_t> payload(UdpHeader::kSize + Dhcp4Message::kMinimumSize + options.size());
      ByteWriter writer(payload);
      EXPECT_OK(
          (UdpHeader{.source_port = 67, .destination_port = 68, .length = static_cast<uint16_t>(payload.size())}.Write(
              writer)));
      EXPECT_OK(reply.Write(writer));
      const Ipv4Header ip{
          .time_to_live = 64, .protocol = kIpProtocolUdp, .source = server, .destination = kIpv4Broadcast};
      // Sent as a broadcast, since the client has no address yet to which a unicast could go.
      EXPECT_TRUE(link.Deliver(MakeDatagram(ip, payload), true));
      if (kind == kDhcp4Ack) {
        // Gives the client time to take the acknowledgement and the layer time to set the address
        // before the caller looks.
        machine.RunFor(Milliseconds(100));
        return true;
      }
    }
  }
  return false;
}

TEST_F(Ipv4Layer, DhcpGivesTheAddressTheRouteAndTheServers) {
  const EFI_IP4_CONFIG2_POLICY dhcp = Ip4Config2PolicyDhcp;
  ASSERT_OK(settings_->SetData(settings_, Ip4Config2DataTypePolicy, sizeof(dhcp), &dhcp));
  // The servers' option.
  const DhcpLease lease{Ip(10, 0, 2, 15), Ip(255, 255, 255, 0), Ip(10, 0, 2, 2), {6, 4, 10, 0, 2, 3}};
  ASSERT_TRUE(ServeDhcp(link_, machine_, lease, Ip(10, 0, 2, 2)));
  size_t size = 0;
  // A size of 0 asks only for the size needed; the buffer is then made to fit.
  ASSERT_EQ(settings_->GetData(settings_, Ip4Config2DataTypeInterfaceInfo, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  // A route entry is three addresses of 4 bytes, so two routes add 24 and the whole is 152 bytes.
  EXPECT_EQ(size, 128u + 2 * 12);  // The subnet, and the default route.
  std::vector<uint8_t> buffer(size);
  ASSERT_OK(settings_->GetData(settings_, Ip4Config2DataTypeInterfaceInfo, &size, buffer.data()));
  const auto& info = *reinterpret_cast<const EFI_IP4_CONFIG2_INTERFACE_INFO*>(buffer.data());
  EXPECT_EQ(Ipv4ToHost(info.StationAddress), Ip(10, 0, 2, 15));
  EXPECT_EQ(Ipv4ToHost(info.SubnetMask), Ip(255, 255, 255, 0));
  EXPECT_EQ(Utf8(TerminatedText(info.Name)), "eth0");
  ASSERT_EQ(info.RouteTableSize, 2u);
  EXPECT_EQ(Ipv4ToHost(info.RouteTable[0].SubnetAddress), Ip(10, 0, 2, 0));
  EXPECT_EQ(Ipv4ToHost(info.RouteTable[1].GatewayAddress), Ip(10, 0, 2, 2));
  EFI_IPv4_ADDRESS server{};
  size = sizeof(server);
  ASSERT_OK(settings_->GetData(settings_, Ip4Config2DataTypeDnsServer, &size, &server));
  EXPECT_EQ(Ipv4ToHost(server), Ip(10, 0, 2, 3));
  // The lease is kept: the same policy again changes nothing, and the address answers.
  ASSERT_OK(settings_->SetData(settings_, Ip4Config2DataTypePolicy, sizeof(dhcp), &dhcp));
  // The router becomes a known neighbour, so the reply can leave at once.
  link_.AddNeighbour(Ip(10, 0, 2, 2), kPeerMac);
  link_.TakeSent();
  ASSERT_TRUE(link_.Deliver(MakeEchoRequest(Ip(10, 0, 2, 2), Ip(10, 0, 2, 15), 1, {1})));
  EXPECT_EQ(link_.TakeSent().size(), 1u);
}

// Under DHCP a returning link means a new lease, asked for within half a second; under the static policy, nothing.
TEST_F(Ipv4Layer, TheMediaComingBackRestartsDhcp) {
  // Looks for anything sent to the DHCP server's port and does not read the message type. It also
  // empties the list of sent frames.
  const auto sends_discover = [&] {
    for (const SentFrame& frame : link_.TakeSent()) {
      ByteReader reader(frame.data);
      const auto header = Ipv4Header::Parse(reader);
      // UDP is parsed only when the IPv4 header is good and names UDP; otherwise an error result
      // takes its place.
      const auto udp = header && header->protocol == kIpProtocolUdp ? UdpHeader::Parse(reader, reader.Rest().size())
                                                                    : Result<UdpHeader>(EFI_NOT_FOUND);
      if (udp && udp->destination_port == 67) return true;
    }
    return false;
  };
  // The link is down for a second, long enough to be noticed. Frames from before its return are
  // dropped, and 600 milliseconds leave a margin over the half second allowed.
  const auto cycle_media = [&] {
    link_.SetMedia(false);
    machine_.RunFor(Seconds(1));
    link_.TakeSent();
    link_.SetMedia(true);
    machine_.RunFor(Milliseconds(600));
  };
  SetStatic();
  // The static case comes first, to show that a media change alone sends nothing to a server.
  cycle_media();
  EXPECT_FALSE(sends_discover());

  const EFI_IP4_CONFIG2_POLICY dhcp = Ip4Config2PolicyDhcp;
  ASSERT_OK(settings_->SetData(settings_, Ip4Config2DataTypePolicy, sizeof(dhcp), &dhcp));
  const DhcpLease lease{Ip(10, 0, 2, 15), Ip(255, 255, 255, 0), Ip(10, 0, 2, 2), {}};
  // A lease must be held first, so that the discover seen afterwards is a new start.
  ASSERT_TRUE(ServeDhcp(link_, machine_, lease, Ip(10, 0, 2, 2)));
  cycle_media();
  EXPECT_TRUE(sends_discover());
}

TEST_F(Ipv4Layer, SettingsRefuseWhatTheyCannotHold) {
  const EFI_IP4_CONFIG2_POLICY policy = Ip4Config2PolicyStatic;
  EXPECT_OK(settings_->SetData(settings_, Ip4Config2DataTypePolicy, sizeof(policy), &policy));
  // A manual address is an address and a mask, 8 bytes, so 12 cannot be one.
  const uint8_t twelve[12] = {};
  EXPECT_EQ(settings_->SetData(settings_, Ip4Config2DataTypeManualAddress, sizeof(twelve), twelve),
            EFI_BAD_BUFFER_SIZE);
  // Interface information can be read but not set, and that is said whatever the data holds.
  EXPECT_EQ(settings_->SetData(settings_, Ip4Config2DataTypeInterfaceInfo, sizeof(twelve), twelve),
            EFI_WRITE_PROTECTED);
  // The first number past the valid types. Setting it is unsupported, while reading it finds
  // nothing.
  EXPECT_EQ(settings_->SetData(settings_, Ip4Config2DataTypeMaximum, sizeof(twelve), twelve), EFI_UNSUPPORTED);
  size_t size = 0;
  EXPECT_EQ(settings_->GetData(settings_, Ip4Config2DataTypeMaximum, &size, nullptr), EFI_NOT_FOUND);
  // A valid type without a value yet gives the same error as an unknown type.
  EXPECT_EQ(settings_->GetData(settings_, Ip4Config2DataTypeGateway, &size, nullptr), EFI_NOT_FOUND);
  const EFI_IPv4_ADDRESS broadcast = Ipv4ToNetwork(kIpv4Broadcast);
  EXPECT_EQ(settings_->SetData(settings_, Ip4Config2DataTypeDnsServer, sizeof(broadcast), &broadcast),
            EFI_INVALID_PARAMETER);
  // Another order of the same servers is another preference, and is kept.
  const EFI_IPv4_ADDRESS servers[] = {Ipv4ToNetwork(Ip(192, 0, 2, 53)), Ipv4ToNetwork(Ip(198, 51, 100, 53))};
  // The same two servers exchanged, so a comparison that ignored the order would wrongly keep the
  // first list.
  const EFI_IPv4_ADDRESS reordered[] = {servers[1], servers[0]};
  ASSERT_OK(settings_->SetData(settings_, Ip4Config2DataTypeDnsServer, sizeof(servers), servers));
  ASSERT_OK(settings_->SetData(settings_, Ip4Config2DataTypeDnsServer, sizeof(reordered), reordered));
  EFI_IPv4_ADDRESS kept_servers[2] = {};
  size = sizeof(kept_servers);
  ASSERT_OK(settings_->GetData(settings_, Ip4Config2DataTypeDnsServer, &size, kept_servers));
  EXPECT_EQ(Ipv4ToHost(kept_servers[0]), Ip(198, 51, 100, 53));

  // The gateway checks need a station, since a gateway must lie in its subnet.
  SetStatic();
  const EFI_IPv4_ADDRESS good = Ipv4ToNetwork(Ip(192, 0, 2, 1));
  ASSERT_OK(settings_->SetData(settings_, Ip4Config2DataTypeGateway, sizeof(good), &good));
  // A refused list leaves the old gateway in place.
  const EFI_IPv4_ADDRESS twice[] = {Ipv4ToNetwork(Ip(192, 0, 2, 2)), Ipv4ToNetwork(Ip(192, 0, 2, 2))};
  EXPECT_EQ(settings_->SetData(settings_, Ip4Config2DataTypeGateway, sizeof(twice), twice), EFI_INVALID_PARAMETER);
  const EFI_IPv4_ADDRESS elsewhere = Ipv4ToNetwork(Ip(198, 51, 100, 1));
  EXPECT_EQ(settings_->SetData(settings_, Ip4Config2DataTypeGateway, sizeof(elsewhere), &elsewhere),
            EFI_INVALID_PARAMETER);
  EFI_IPv4_ADDRESS kept{};
  size = sizeof(kept);
  ASSERT_OK(settings_->GetData(settings_, Ip4Config2DataTypeGateway, &size, &kept));
  EXPECT_EQ(Ipv4ToHost(kept), Ip(192, 0, 2, 1));
  size = 0;
  ASSERT_EQ(settings_->GetData(settings_, Ip4Config2DataTypeInterfaceInfo, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  // The subnet's route and the one that the gateway adds, 152 bytes together.
  EXPECT_EQ(size, 128u + 2 * 12);
}

TEST_F(Ipv4Layer, StopLeavesNothingBehind) {
  SetStatic();
  EFI_IP4_PROTOCOL* ip = NewChild();
  const EFI_IP4_CONFIG_DATA configuration = ChildConfiguration();
  ASSERT_OK(ip->Configure(ip, &configuration));
  ASSERT_OK(binding_->DestroyChild(binding_, children_.back()));
  // The handle no longer carries the child's protocol, so a second destroy is refused without
  // harm.
  EXPECT_EQ(binding_->DestroyChild(binding_, children_.back()), EFI_UNSUPPORTED);
  // The child is already gone; what remains to be undone is the service's own: its managed-network
  // and ARP children and its groups.
  StopService();
  EXPECT_FALSE(HasProtocol(link_.Nic(), EFI_IP4_PROTOCOL::kServiceBindingGuid));
  EXPECT_EQ(link_.ManagedChildren(), 0u);
  EXPECT_EQ(link_.ArpChildren(), 0u);
  EXPECT_EQ(link_.JoinedGroups(), 0u);
}

// The size depends on whether IPsec is at work, so tests ask for it anew after a change.
uint32_t MaxPacketSize(EFI_IP4_PROTOCOL* ip) {
  EFI_IP4_MODE_DATA mode{};
  EXPECT_OK(ip->GetModeData(ip, &mode, nullptr, nullptr));
  return mode.MaxPacketSize;
}

// A child's datagram leaves as IPsec rebuilt it, and one that IPsec takes apart reaches the child with the inner
// protocol in its header; each rebuilt fragment goes back to IPsec when its packet is done.
TEST_F(Ipv4Layer, IpsecRebuildsDatagramsBothWaysAndGetsItsFragmentsBack) {
  SetStatic();
  Completion receiving;  // Its event is pool memory too.
  const size_t pool_before = machine_.PoolInUse();
  FakeIpsec ipsec(4);
  EFI_IP4_PROTOCOL* ip = NewChild();
  const EFI_IP4_CONFIG_DATA configuration = ChildConfiguration();
  ASSERT_OK(ip->Configure(ip, &configuration));
  link_.TakeSent();

  uint8_t data[] = {'h', 'e', 'l', 'l', 'o'};
  const Transmitted transmitted = TransmitOnce(ip, data);
  ASSERT_OK(transmitted.status);
  EXPECT_TRUE(transmitted.done);
  EXPECT_OK(transmitted.token_status);
  const auto sent = link_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  const Ipv4Header header = ParseSent(sent[0]);
  EXPECT_EQ(header.protocol, FakeIpsec::kEsp);
  // An IPv4 header of 20 bytes, the 8-byte mark and 5 bytes of data: 33.
  EXPECT_EQ(header.total_length, 20 + 8 + sizeof(data));
  // The protocol and the length changed after IPsec's work, so the checksum must have been
  // computed for the new header.
  EXPECT_EQ(ChecksumBlock(Bytes(sent[0].data).first(20)), 0xFFFF);
  std::vector<uint8_t> expected = FakeIpsec::Mark(kIpProtocolUdp);
  expected.insert(expected.end(), std::begin(data), std::end(data));
  EXPECT_EQ(std::vector<uint8_t>(sent[0].data.begin() + 20, sent[0].data.end()), expected);
  // The frame has been sent, so the rebuilt fragments must already be back.
  EXPECT_EQ(ipsec.Outstanding(), 0u);
  // 54 bytes are kept free for what IPsec may add, which leaves 1426.
  EXPECT_EQ(MaxPacketSize(ip), 1500u - 20 - 54);

  std::vector<uint8_t> inner = FakeIpsec::Mark(kIpProtocolUdp);
  inner.insert(inner.end(), {1, 2, 3, 4});
  ASSERT_TRUE(link_.Deliver(MakeDatagram(
      {.time_to_live = 64, .protocol = FakeIpsec::kEsp, .source = kPeer, .destination = kStation}, inner)));
  EFI_IP4_COMPLETION_TOKEN token{.Event = receiving.event};
  ASSERT_OK(ip->Receive(ip, &token));
  ASSERT_TRUE(receiving.done);
  ASSERT_OK(token.Status);
  const EFI_IP4_RECEIVE_DATA& received = *token.Packet.RxData;
  ByteReader reader({reinterpret_cast<const uint8_t*>(received.Header), received.HeaderLength});
  const Ipv4Header delivered = Must(Ipv4Header::Parse(reader));
  EXPECT_EQ(delivered.protocol, kIpProtocolUdp);
  // 20 bytes of header and 4 of data: the mark that IPsec took off is no longer counted.
  EXPECT_EQ(delivered.total_length, 24);
  ASSERT_EQ(received.DataLength, 4u);
  ASSERT_EQ(received.FragmentCount, 1u);
  const auto* bytes = static_cast<const uint8_t*>(received.FragmentTable[0].FragmentBuffer);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  // The receiver still reads from the rebuilt fragment, so it may go back only with the recycle
  // signal.
  EXPECT_EQ(ipsec.Outstanding(), 1u);
  ASSERT_OK(BootServices().SignalEvent(received.RecycleSignal));
  EXPECT_EQ(ipsec.Outstanding(), 0u);
  EXPECT_EQ(link_.FramesHeld(), 0u);
  ASSERT_OK(binding_->DestroyChild(binding_, children_.back()));
  EXPECT_EQ(machine_.PoolInUse(), pool_before);
}

// A tunnel's inner datagram is checked and answered as any other, and the answer goes through IPsec too. Switched
// off, IPsec sees nothing and the whole link size comes back. Its failures fail the transmit or drop the datagram;
// a datagram that IPsec rebuilt and that then finds no route gives its fragments back and its token stays quiet.
TEST_F(Ipv4Layer, IpsecTunnelsSwitchesOffAndFailsAsItSays) {
  SetStatic();
  FakeIpsec ipsec(4);
  EFI_IP4_PROTOCOL* ip = NewChild();
  const EFI_IP4_CONFIG_DATA configuration = ChildConfiguration();
  ASSERT_OK(ip->Configure(ip, &configuration));
  link_.TakeSent();

  ipsec.tunnel = true;
  // 4 is the protocol number for IPv4 inside IPv4, so what follows the mark is a whole datagram.
  std::vector<uint8_t> tunnelled = FakeIpsec::Mark(4);
  const auto request = MakeEchoRequest(kPeer, kStation, 7, {9, 9});
  tunnelled.insert(tunnelled.end(), request.begin(), request.end());
  // The outer source differs from the inner one, so the destination checked below shows which of
  // them the reply follows.
  ASSERT_TRUE(link_.Deliver(MakeDatagram(
      {.time_to_live = 64, .protocol = FakeIpsec::kEsp, .source = Ip(198, 51, 100, 1), .destination = kStation},
      tunnelled)));
  auto sent = link_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(ParseSent(sent[0]).protocol, FakeIpsec::kEsp);
  EXPECT_EQ(ParseSent(sent[0]).destination, kPeer);
  // Skips the outer header and the mark to reach the ICMP message.
  ByteReader reply_reader(Bytes(sent[0].data).subspan(20 + 8));
  const Icmp4Message reply = Must(Icmp4Message::Parse(reply_reader));
  EXPECT_EQ(reply.type, kIcmp4EchoReply);
  EXPECT_EQ(reply.SequenceNumber(), 7);
  EXPECT_EQ(ipsec.Outstanding(), 0u);
  ipsec.tunnel = false;

  uint8_t data[] = {1, 2, 3};
  // Outside the subnet and without a gateway, so no route exists. The error is the return value,
  // and the token must not be signalled as well.
  const Transmitted unrouted = TransmitOnce(ip, data, Ip(198, 51, 100, 1));
  EXPECT_EQ(unrouted.status, EFI_NOT_FOUND);
  EXPECT_FALSE(unrouted.done);
  EXPECT_EQ(ipsec.Outstanding(), 0u);
  EXPECT_TRUE(link_.TakeSent().empty());

  ipsec.Disable(true);
  // Remembered to show that a disabled IPsec is not even called.
  const size_t calls = ipsec.calls;
  const Transmitted passed_by = TransmitOnce(ip, data);
  EXPECT_OK(passed_by.status);
  EXPECT_TRUE(passed_by.done);
  sent = link_.TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(ParseSent(sent[0]).protocol, kIpProtocolUdp);
  EXPECT_EQ(ipsec.calls, calls);
  // With IPsec off nothing is reserved, and 1480 bytes are free again.
  EXPECT_EQ(MaxPacketSize(ip), 1500u - 20);
  ipsec.Disable(false);

  ipsec.failure = EFI_ACCESS_DENIED;
  const Transmitted refused = TransmitOnce(ip, data);
  EXPECT_EQ(refused.status, EFI_ACCESS_DENIED);
  EXPECT_FALSE(refused.done);
  EXPECT_TRUE(link_.TakeSent().empty());
  std::vector<uint8_t> inner = FakeIpsec::Mark(kIpProtocolUdp);
  inner.push_back(1);
  const auto esp =
      MakeDatagram({.time_to_live = 64, .protocol = FakeIpsec::kEsp, .source = kPeer, .destination = kStation}, inner);
  ASSERT_TRUE(link_.Deliver(esp));
  // The second delivery succeeds only if the layer posted its receive again after dropping the
  // first datagram.
  ASSERT_TRUE(link_.Deliver(esp));  // Reception goes on.
  Completion completion;
  EFI_IP4_COMPLETION_TOKEN token{.Event = completion.event};
  ASSERT_OK(ip->Receive(ip, &token));
  // Had either datagram been queued for the child, the token would have completed at once.
  EXPECT_FALSE(completion.done);
  ASSERT_OK(ip->Cancel(ip, &token));
  EXPECT_EQ(link_.FramesHeld(), 0u);
}

}  // namespace
}  // namespace lumvo::tests

namespace lumvo::tests {
namespace {

// Start, a static address and Stop, with each of their allocations failing in turn: whatever fails, what
// was made is undone, and the pool ends where it began.
TEST(Ipv4Service, EveryFailedAllocationIsUndone) {
  // A machine of its own, because the fixture connects the driver in its constructor, before a
  // test could make allocations fail.
  Machine machine;
  const EFI_HANDLE image = machine.Load("Ipv4NetworkLayer");
  ASSERT_OK(BootServices().StartImage(image, nullptr, nullptr));
  FakeLink link;
  EFI_HANDLE drivers[] = {image, nullptr};
  const auto stop = [&] {
    // A stop that the failure met may have to be asked again; the failure has then passed.
    for (int attempt = 0; attempt < 2; ++attempt) {
      // The handles are read anew in each attempt, so the second one meets only the children that
      // the first could not remove.
      for (const EFI_HANDLE child : link.ManagedChildHandles()) {
        Ignore(BootServices().DisconnectController(child, nullptr, nullptr));
      }
    }
  };
  // Once without failures, so that the card's settings variable, which stays, is there before the count.
  ASSERT_OK(BootServices().ConnectController(link.Nic(), drivers, nullptr, false));
  stop();
  // Taken after one full start and stop, so what the first run leaves for good is already
  // included.
  const size_t pool_before = machine.PoolInUse();
  size_t round = 0;
  machine.FailEachAllocation([&] {
    ++round;
    // The connection may fail by design; what counts is the state after the stop.
    Ignore(BootServices().ConnectController(link.Nic(), drivers, nullptr, false));
    // When the connection failed there may be no settings protocol, and the round then tests the
    // start alone.
    if (auto settings = ProtocolOn<EFI_IP4_CONFIG2_PROTOCOL>(link.Nic())) {
      const EFI_IP4_CONFIG2_MANUAL_ADDRESS manual{Ipv4ToNetwork(kStation), Ipv4ToNetwork(kMask)};
      Ignore((*settings)->SetData(*settings, Ip4Config2DataTypeManualAddress, sizeof(manual), &manual));
    }
    stop();
    // Checked after both attempts to stop. The round number in the message tells which failing
    // allocation left something behind.
    EXPECT_FALSE(HasProtocol(link.Nic(), EFI_IP4_PROTOCOL::kServiceBindingGuid)) << round;
    EXPECT_EQ(link.ManagedChildren(), 0u) << round;
    EXPECT_EQ(link.ArpChildren(), 0u) << round;
    EXPECT_EQ(machine.PoolInUse(), pool_before) << round;
  });
}

}  // namespace
}  // namespace lumvo::tests
