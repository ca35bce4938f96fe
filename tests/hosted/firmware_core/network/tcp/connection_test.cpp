// The TCP engine against a peer played by the test, on a clock the test moves: the handshake and its options, data
// both ways through windows above 64 KiB, retransmission and congestion control, the receiver's ACK rules, closes,
// resets and the checks against blind attacks, zero windows and keep-alive.
#include "firmware_core/network/tcp/connection.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/hosted/firmware_core/network/tcp/wire_peer.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {
namespace {

using firmware_core::network::tcp::TcpConnection;
using firmware_core::network::tcp::TcpSettings;
using firmware_core::network::tcp::TcpState;
using firmware_core::network::tcp::TcpTime;

constexpr uint16_t kLocalPort = 49200, kRemotePort = 80;
// The SYN takes the first number, so the byte at stream offset 4095 has sequence 0 and a transfer
// of more than three segments crosses the wrap.
constexpr uint32_t kOurIss = 0xFFFFF000;  // Wraps during the larger transfers.
constexpr uint32_t kPeerIss = 0x10000000;
constexpr uint16_t kMss = 1460;

// The fixture plays both the peer and the clock. Deliver and Tick hand over the current now_, and
// what the connection sends piles up in output_.sent until a test takes or clears it. A forgotten
// segment therefore shows up in the next Take and breaks a later check.
class TcpConnectionTest : public testing::Test {
 protected:
  // A connection is opened once; a case of a table takes a new one.
  void Renew() {
    // Replaces the old connection with a new one. The clock and settings_ carry over, so a setting
    // changed by one case still holds in the next; the queue is cleared so that the next Take
    // finds the new SYN.
    connection_.emplace(output_);
    output_.sent.clear();
  }

  // Stores its argument in settings_, so a bare Open() puts the defaults back over any changes a
  // test made there. Establish passes settings_ itself, which is why tests edit settings_ before
  // calling it.
  void Open(TcpSettings settings = {.receive_buffer = 256 * 1024, .send_buffer = 256 * 1024, .maximum_segment = kMss}) {
    settings_ = settings;
    EXPECT_OK(connection().Open(settings, kLocalPort, kRemotePort, kOurIss, now_));
  }

  // The peer's SYN-ACK, with its options; the connection's ACK is taken off the wire.
  void Establish(uint16_t window = 65535, std::optional<uint8_t> scale = 7, std::optional<uint16_t> mss = kMss) {
    Open(settings_);
    SentSegment syn = Take();
    ASSERT_TRUE(syn.Has(TcpHeader::kSyn));
    // The SYN uses up one sequence number, so the acknowledgment that completes the handshake is
    // kOurIss + 1 and stream offset 0 lies there too. In standard TCP the window field of a SYN is
    // not scaled; the peer's scale counts from its next segment on.
    Deliver({.sequence = kPeerIss,
             .acknowledgment = kOurIss + 1,
             .flags = TcpHeader::kSyn | TcpHeader::kAck,
             .window = window,
             .maximum_segment = mss,
             .window_scale = scale});
    ASSERT_EQ(connection().State(), TcpState::kEstablished);
    peer_scale_ = scale.value_or(0);
    const SentSegment ack = Take();
    EXPECT_TRUE(ack.Has(TcpHeader::kAck));
    EXPECT_EQ(ack.header.acknowledgment, kPeerIss + 1);
  }

  // Fills in the ports as the peer sees them, so callers give the other header fields alone.
  // Receive runs before this returns, and an immediate answer is already in output_.sent.
  void Deliver(TcpHeader header, std::vector<uint8_t> payload = {}) {
    header.source_port = kRemotePort;
    header.destination_port = kLocalPort;
    const PeerSegment segment{.header = header, .payload = std::move(payload)};
    connection().Receive(segment.View(), now_);
  }

  // An ACK from the peer of our stream up to an offset, with a window in the peer's units.
  void AckUpTo(uint64_t offset, uint16_t window = 0xFFFF, uint64_t peer_offset = 0) {
    // Offsets are 64 bits wide and cut to 32, so the sum wraps as sequence numbers do: offset 4096
    // becomes acknowledgment 1. peer_offset must count what the peer has already sent, its FIN
    // included, or the segment looks old.
    Deliver({.sequence = kPeerIss + 1 + static_cast<uint32_t>(peer_offset),
             .acknowledgment = kOurIss + 1 + static_cast<uint32_t>(offset),
             .flags = TcpHeader::kAck,
             .window = window});
  }

  // Data from the peer at an offset of its stream.
  void PeerData(uint64_t offset, std::vector<uint8_t> bytes, uint8_t extra = 0) {
    // The acknowledgment covers all that Written() counts, so a test that has written data should
    // let it go out first; otherwise the peer would acknowledge bytes it has not been sent.
    Deliver({.sequence = kPeerIss + 1 + static_cast<uint32_t>(offset),
             .acknowledgment = kOurIss + 1 + static_cast<uint32_t>(connection().Written()),
             .flags = static_cast<uint8_t>(TcpHeader::kAck | extra),
             .window = 0xFFFF},
            std::move(bytes));
  }

  SentSegment Take() {
    EXPECT_FALSE(output_.sent.empty());
    // EXPECT does not stop the test, and pop_front on an empty deque is undefined, so a missing
    // segment comes back as a default one and the caller's checks go on.
    if (output_.sent.empty()) return {};
    SentSegment segment = std::move(output_.sent.front());
    output_.sent.pop_front();
    return segment;
  }

  // However long the step, there is one Tick at its end. Tests that measure when a timer fires
  // therefore move in steps of 10 ms, while a single large step shows just the state at its end.
  void Advance(TcpTime milliseconds) {
    now_ += milliseconds;
    connection().Tick(now_);
  }

  static uint64_t OffsetOf(const SentSegment& segment) {
    // The subtraction is modulo 2^32, which undoes the wrap: sequence 1 gives 1 - 0xFFFFF000 - 1 =
    // 4096. It holds for data and FIN segments; the SYN itself would give 0xFFFFFFFF.
    return static_cast<uint32_t>(segment.header.sequence - kOurIss - 1);
  }

  Machine machine_;
  RecordingOutput output_;
  // Must stay below output_: the connection is built with it, and members are constructed in order
  // of declaration and destroyed in reverse.
  std::optional<TcpConnection> connection_{std::in_place, output_};
  TcpConnection& connection() { return *connection_; }
  TcpSettings settings_{.receive_buffer = 256 * 1024, .send_buffer = 256 * 1024, .maximum_segment = kMss};
  TcpTime now_ = 5000;
  uint8_t peer_scale_ = 0;
};

TEST_F(TcpConnectionTest, TheSynOffersTheSegmentSizeAndAScaleThatCoversTheBuffer) {
  Open();
  const SentSegment syn = Take();
  EXPECT_EQ(syn.header.flags, TcpHeader::kSyn);
  EXPECT_EQ(syn.header.sequence, kOurIss);
  EXPECT_EQ(syn.header.source_port, kLocalPort);
  EXPECT_EQ(syn.header.destination_port, kRemotePort);
  EXPECT_EQ(syn.header.maximum_segment, kMss);
  EXPECT_EQ(syn.header.window_scale, 3);  // 256 KiB >> 3 is the first to fit 16 bits.
  // The SYN's own window is not scaled, so the 262144 bytes of room are capped at the largest
  // value of the field.
  EXPECT_EQ(syn.header.window, 0xFFFF);
  EXPECT_EQ(connection().State(), TcpState::kSynSent);
}

TEST_F(TcpConnectionTest, ScalingIsUsedOnlyWhenBothSidesOfferIt) {
  struct Case {
    std::optional<uint8_t> peer_scale;
    // Without the peer's option both directions fall back to 0, although our SYN offered 3. A peer
    // that offers 20 is held to 14, the largest shift the standard allows, and our own scale is
    // not affected.
    uint8_t send_scale, receive_scale;
  } const cases[] = {{7, 7, 3}, {std::nullopt, 0, 0}, {20, 14, 3}};
  for (const Case& each : cases) {
    Renew();
    Establish(1000, each.peer_scale);
    EXPECT_EQ(connection().SendScale(), each.send_scale);
    EXPECT_EQ(connection().ReceiveScale(), each.receive_scale);
  }
}

TEST_F(TcpConnectionTest, ThePeersSegmentSizeCapsOursAndItsAbsenceMeans536) {
  Establish(65535, 7, 1000);
  EXPECT_EQ(connection().SendSegmentSize(), 1000);
  Renew();
  Establish(65535, 7, std::nullopt);
  EXPECT_EQ(connection().SendSegmentSize(), 536);
}

TEST_F(TcpConnectionTest, TheSynIsSentAgainWithBackOffUntilTheConnectTimeOut) {
  // This replaces the whole settings, so the buffer sizes are those of TcpSettings itself and not
  // the fixture's 256 KiB.
  Open({.maximum_segment = kMss, .connect_timeout = 10'000});
  Take();
  std::vector<TcpTime> gaps;
  TcpTime last = now_;
  while (connection().IsOpen()) {
    // Copies go out 1000, 3000 and 7000 ms after the first SYN. The next would be due at 15000,
    // past the limit of 10000. The gaps compare exactly because each is a multiple of the step.
    Advance(10);
    if (!output_.sent.empty()) {
      EXPECT_TRUE(Take().Has(TcpHeader::kSyn));
      gaps.push_back(now_ - last);
      last = now_;
    }
  }
  EXPECT_EQ(gaps, (std::vector<TcpTime>{1000, 2000, 4000}));  // The next would come after the time-out.
  EXPECT_EQ(connection().Failure(), EFI_TIMEOUT);
}

TEST_F(TcpConnectionTest, AResetThatAcknowledgesTheSynRefusesAndOtherAcksAreAnsweredWithAReset) {
  Open();
  Take();
  // The one valid acknowledgment of the SYN is kOurIss + 1. The reset that answers a wrong one
  // takes its sequence from that acknowledgment, so the peer finds it acceptable.
  Deliver({.sequence = 0, .acknowledgment = kOurIss + 5, .flags = TcpHeader::kAck});
  const SentSegment reset = Take();
  EXPECT_EQ(reset.header.flags, TcpHeader::kReset);
  EXPECT_EQ(reset.header.sequence, kOurIss + 5);
  // A reset must acknowledge the SYN to count. This one carries the wrong number and changes
  // nothing; the next carries kOurIss + 1 and ends the attempt as refused.
  Deliver({.sequence = 0, .acknowledgment = kOurIss + 5, .flags = TcpHeader::kReset | TcpHeader::kAck});
  EXPECT_EQ(connection().State(), TcpState::kSynSent);
  Deliver({.sequence = 0, .acknowledgment = kOurIss + 1, .flags = TcpHeader::kReset | TcpHeader::kAck});
  EXPECT_EQ(connection().State(), TcpState::kClosed);
  EXPECT_EQ(connection().Failure(), EFI_CONNECTION_REFUSED);
}

TEST_F(TcpConnectionTest, DataGoesOutInSegmentsWithinThePeersScaledWindowAndTheLastIsPushed) {
  Establish(1024, 7);  // 128 KiB.
  // More than the 131072 bytes the window allows, so the window has to hold part of it back.
  const std::vector<uint8_t> data = PatternBytes(200'000);
  EXPECT_EQ(connection().Write(data), data.size());
  // Grow the congestion window past the peer's window by acknowledging all that goes out.
  std::vector<uint8_t> seen(data.size());
  uint64_t acked = 0;
  size_t largest_flight = 0;
  while (acked < data.size()) {
    connection().Push(now_);
    ASSERT_FALSE(output_.sent.empty());
    uint64_t end = acked;
    // Emptying the queue here keeps segments that the ACKs below release out of this flight; they
    // are counted in the next round.
    std::deque<SentSegment> flight = std::exchange(output_.sent, {});
    for (const SentSegment& segment : flight) {
      EXPECT_LE(segment.payload.size(), kMss);
      std::ranges::copy(segment.payload, seen.begin() + static_cast<ptrdiff_t>(OffsetOf(segment)));
      end = std::max(end, OffsetOf(segment) + segment.payload.size());
      if (end == data.size()) EXPECT_TRUE(segment.Has(TcpHeader::kPush));
    }
    largest_flight = std::max<size_t>(largest_flight, end - acked);
    // The scaled window is the upper bound for each flight. The check after the loop is the lower
    // one: more than 65536 bytes in flight is possible only if the scale is applied.
    EXPECT_LE(end - acked, 1024U << 7);
    now_ += 10;
    // One ACK for each segment, not one for the flight, gives the congestion window more occasions
    // to grow.
    for (const SentSegment& segment : flight) AckUpTo(OffsetOf(segment) + segment.payload.size(), 1024);
    acked = end;
  }
  EXPECT_EQ(seen, data);
  EXPECT_GT(largest_flight, 65536U);
  EXPECT_EQ(connection().Acknowledged(), data.size());
}

TEST_F(TcpConnectionTest, ReceivedDataIsReadInOrderAndTheWindowAboveSixtyFourKibIsAnnouncedScaled) {
  Establish();
  // The window field is the buffer's free room shifted by our scale.
  PeerData(0, PatternBytes(kMss));
  // The second argument is where the pattern starts, so this segment continues the first and both
  // compare equal to one run of 2 * kMss bytes below.
  PeerData(kMss, PatternBytes(kMss, kMss));
  const SentSegment ack = Take();  // Every second segment is acknowledged at once.
  EXPECT_EQ(ack.header.acknowledgment, kPeerIss + 1 + 2 * kMss);
  // 262144 - 2920 = 259224, which divides by 8 without a remainder, so the shift loses nothing and
  // the comparison can be exact.
  EXPECT_EQ(uint64_t{ack.header.window} << 3, 256 * 1024 - 2 * kMss);
  std::vector<uint8_t> read(3 * kMss);
  EXPECT_EQ(connection().Read(read), 2 * kMss);
  read.resize(2 * kMss);
  EXPECT_EQ(read, PatternBytes(2 * kMss));
}

TEST_F(TcpConnectionTest, ALoneSegmentIsAcknowledgedWithin200Milliseconds) {
  Establish();
  PeerData(0, PatternBytes(100));
  EXPECT_TRUE(output_.sent.empty());
  // The clock stops one millisecond short of the limit and then reaches it, so an ACK that is
  // early and one that is late both fail.
  Advance(199);
  EXPECT_TRUE(output_.sent.empty());
  Advance(1);
  EXPECT_EQ(Take().header.acknowledgment, kPeerIss + 101);
}

TEST_F(TcpConnectionTest, OutOfOrderSegmentsAreKeptAndEachGetsADuplicateAckUntilTheHoleFills) {
  Establish();
  // Bytes 200 to 299 come first, then 100 to 199, and 0 to 99 stay missing. Neither segment moves
  // the acknowledgment, yet both are answered without the clock moving, since duplicates are how a
  // sender learns of the hole.
  PeerData(200, PatternBytes(100, 200));
  PeerData(100, PatternBytes(100, 100));
  EXPECT_EQ(Take().header.acknowledgment, kPeerIss + 1);
  EXPECT_EQ(Take().header.acknowledgment, kPeerIss + 1);
  EXPECT_EQ(connection().Readable(), 0U);
  // Overlapping the kept bytes and the hole's edge.
  PeerData(0, PatternBytes(150));
  EXPECT_EQ(Take().header.acknowledgment, kPeerIss + 301);
  std::vector<uint8_t> read(300);
  EXPECT_EQ(connection().Read(read), 300U);
  EXPECT_EQ(read, PatternBytes(300));
}

TEST_F(TcpConnectionTest, DataOutsideTheWindowIsCutAndOldDataAnsweredWithAnAck) {
  Establish();
  PeerData(0, PatternBytes(100));
  // Lets the delayed ACK of the first copy go out, so that the next Take sees the answer to the
  // repeated data and not this one.
  Advance(200);
  Take();
  PeerData(0, PatternBytes(100));  // Sent again: all old.
  EXPECT_EQ(Take().header.acknowledgment, kPeerIss + 101);
  // Beyond the right edge of 256 KiB: nothing is taken.
  PeerData(300 * 1024, PatternBytes(10));
  EXPECT_EQ(Take().header.acknowledgment, kPeerIss + 101);
  EXPECT_EQ(connection().Readable(), 100U);
}

TEST_F(TcpConnectionTest, ALostSegmentIsSentAgainAfterTheTimeOutWithBackOffAndTheConnectionEndsAfterTheRetries) {
  // Three retries come 200, 400 and 800 ms apart; after them the connection gives up with
  // EFI_TIMEOUT instead of sending a fourth copy.
  settings_.data_retries = 3;
  Establish();
  connection().Write(PatternBytes(100));
  connection().Push(now_);
  const SentSegment first = Take();
  std::vector<TcpTime> gaps;
  TcpTime last = now_;
  while (connection().IsOpen()) {
    Advance(10);
    while (!output_.sent.empty()) {
      const SentSegment again = Take();
      // The reset sent on giving up is no retransmission, so it is left out of the gaps.
      if (again.Has(TcpHeader::kReset)) continue;
      EXPECT_EQ(again.header.sequence, first.header.sequence);
      EXPECT_EQ(again.payload, first.payload);
      gaps.push_back(now_ - last);
      last = now_;
    }
  }
  // The handshake's round trip of nothing leaves the smallest time-out.
  EXPECT_EQ(gaps, (std::vector<TcpTime>{200, 400, 800}));
  EXPECT_EQ(connection().Failure(), EFI_TIMEOUT);
}

TEST_F(TcpConnectionTest, ThreeDuplicateAcksSendTheHoleAgainAndAPartialAckTheNextOne) {
  Establish();
  // Open the congestion window with acknowledged data first.
  connection().Write(PatternBytes(40 * kMss));
  uint64_t acked = 0;
  // Each round acknowledges all that went out, which opens the congestion window far enough for a
  // flight of at least five segments. The offset arithmetic relies on full segments, which 40 *
  // kMss bytes provide.
  for (int round = 0; round < 3; ++round) {
    connection().Push(now_);
    while (!output_.sent.empty()) acked = OffsetOf(Take()) + kMss;
    AckUpTo(acked);
  }
  connection().Push(now_);
  std::vector<uint64_t> offsets;
  while (!output_.sent.empty()) offsets.push_back(OffsetOf(Take()));
  ASSERT_GE(offsets.size(), 5U);
  // Segments 0 and 3 of this flight are lost: duplicates for 0, then a partial ack up to 3.
  for (int duplicate = 0; duplicate < 3; ++duplicate) AckUpTo(offsets[0]);
  // The clock has not moved, so this copy comes from the duplicates and not from the time-out. It
  // must be the first thing in the queue: a segment sent on the first or second duplicate would be
  // taken here instead.
  const SentSegment resent = Take();
  EXPECT_EQ(OffsetOf(resent), offsets[0]);
  output_.sent.clear();
  // This acknowledges the repaired hole but not the whole flight, so the segment at offsets[3]
  // must follow at once, without three more duplicates.
  AckUpTo(offsets[3]);
  EXPECT_EQ(OffsetOf(Take()), offsets[3]);
}

// A receiver that grows its buffer as data comes, as Linux does, announces a larger window with each duplicate; they
// still say that a segment is missing.
TEST_F(TcpConnectionTest, DuplicateAcksThatGrowTheWindowStillStartFastRetransmit) {
  Establish(0x4000, 7);
  connection().Write(PatternBytes(40 * kMss));
  uint64_t acked = 0;
  for (int round = 0; round < 3; ++round) {
    connection().Push(now_);
    while (!output_.sent.empty()) acked = OffsetOf(Take()) + kMss;
    AckUpTo(acked, 0x4000);
  }
  connection().Push(now_);
  const uint64_t lost = OffsetOf(Take());
  output_.sent.clear();
  // The windows 0x4001 to 0x4003 each add 128 bytes at scale 7. A rule that counts an ACK as a
  // duplicate only when its window is unchanged would count none of these.
  for (uint16_t duplicate = 1; duplicate <= 3; ++duplicate) AckUpTo(lost, static_cast<uint16_t>(0x4000 + duplicate));
  ASSERT_FALSE(output_.sent.empty());
  EXPECT_EQ(OffsetOf(Take()), lost);
}

TEST_F(TcpConnectionTest, AClosedWindowIsProbedWithBackOffAndSendingGoesOnWhenItOpens) {
  Establish(0);
  connection().Write(PatternBytes(5000));
  connection().Push(now_);
  EXPECT_TRUE(output_.sent.empty());
  std::vector<TcpTime> probes;
  while (probes.size() < 3) {
    Advance(10);
    if (output_.sent.empty()) continue;
    const SentSegment probe = Take();
    EXPECT_EQ(probe.payload.size(), 1U);
    EXPECT_EQ(OffsetOf(probe), 0U);
    probes.push_back(now_);
    // The peer acknowledges nothing, so it has not taken the probe's byte, and the next probe must
    // carry offset 0 again. The gap between probes then doubles.
    AckUpTo(0, 0);  // Still closed.
  }
  EXPECT_EQ(probes[2] - probes[1], 2 * (probes[1] - probes[0]));
  AckUpTo(0, 100);  // 100 << 7: room for everything.
  size_t sent = 0;
  while (!output_.sent.empty()) sent += Take().payload.size();
  // The window now has room for 12800 bytes, but the congestion window may still hold part of the
  // 5000 back, so the check asks for two full segments.
  EXPECT_GE(sent, 2 * kMss);
  EXPECT_EQ(connection().Failure(), EFI_SUCCESS);
}

TEST_F(TcpConnectionTest, OurCloseGoesThroughTimeWaitAndTheirsThroughLastAck) {
  Establish();
  connection().Write(PatternBytes(10));
  connection().Close(now_);
  const SentSegment fin = Take();
  EXPECT_TRUE(fin.Has(TcpHeader::kFin));
  EXPECT_EQ(fin.payload.size(), 10U);
  EXPECT_EQ(connection().State(), TcpState::kFinWait1);
  // Ten bytes of data and one number for the FIN.
  AckUpTo(11);
  EXPECT_EQ(connection().State(), TcpState::kFinWait2);
  PeerData(0, {}, TcpHeader::kFin);
  EXPECT_EQ(Take().header.acknowledgment, kPeerIss + 2);
  EXPECT_EQ(connection().State(), TcpState::kTimeWait);
  EXPECT_TRUE(connection().CloseDone());
  // Its FIN again: our ACK is lost, so it is sent again and the wait starts over.
  Advance(59'000);
  PeerData(0, {}, TcpHeader::kFin);
  EXPECT_EQ(Take().header.acknowledgment, kPeerIss + 2);
  // By now 118 seconds have passed since the first FIN but 59 since the second. Without the
  // restart the 60-second wait would have ended already.
  Advance(59'000);
  EXPECT_EQ(connection().State(), TcpState::kTimeWait);
  Advance(1'000);
  EXPECT_EQ(connection().State(), TcpState::kClosed);
  EXPECT_EQ(connection().Failure(), EFI_SUCCESS);

  Renew();
  Establish();
  PeerData(0, PatternBytes(5), TcpHeader::kFin);
  EXPECT_EQ(connection().State(), TcpState::kCloseWait);
  EXPECT_TRUE(connection().PeerFinished());
  // The SYN, five bytes and the FIN make seven numbers.
  EXPECT_EQ(Take().header.acknowledgment, kPeerIss + 7);
  connection().Close(now_);
  EXPECT_TRUE(Take().Has(TcpHeader::kFin));
  // The peer's stream stands at 6, its five bytes and its FIN, while offset 1 acknowledges our
  // FIN, which had no data before it.
  AckUpTo(1, 0xFFFF, 6);
  EXPECT_EQ(connection().State(), TcpState::kClosed);
}

TEST_F(TcpConnectionTest, AFinBeyondAHoleWaitsForTheHole) {
  Establish();
  // Bytes 0 to 99 are missing and the FIN stands at offset 150. Reporting the end now would cut
  // the stream short, so it is held back until the hole is filled.
  PeerData(100, PatternBytes(50, 100), TcpHeader::kFin);
  EXPECT_FALSE(connection().PeerFinished());
  PeerData(0, PatternBytes(100));
  EXPECT_TRUE(connection().PeerFinished());
  EXPECT_EQ(connection().Readable(), 150U);
}

TEST_F(TcpConnectionTest, FinWait2EndsAfterItsTimeOut) {
  settings_.fin_timeout = 5'000;
  Establish();
  connection().Close(now_);
  Take();
  AckUpTo(1);
  Advance(4'990);
  EXPECT_EQ(connection().State(), TcpState::kFinWait2);
  Advance(10);
  EXPECT_EQ(connection().State(), TcpState::kClosed);
}

// Blind attacks: only what carries the exact next sequence resets the connection; the rest is challenged or dropped.
TEST_F(TcpConnectionTest, ResetsAndSynsAreTakenOnlyAtTheExactSequence) {
  struct Case {
    const char* name;
    // Distance from the next sequence the connection expects. 1000 falls inside the 256 KiB
    // window, 1 << 20 beyond it, and -10 wraps to just behind it.
    int64_t from_next;
    uint8_t flags;
    bool challenged;
    TcpState after;
  } const cases[] = {
      {"reset in the window", 1000, TcpHeader::kReset, true, TcpState::kEstablished},
      {"reset out of the window", 1 << 20, TcpHeader::kReset, false, TcpState::kEstablished},
      {"reset behind", -10, TcpHeader::kReset, false, TcpState::kEstablished},
      {"syn in the window", 0, TcpHeader::kSyn, true, TcpState::kEstablished},
      {"syn out of the window", 1 << 20, TcpHeader::kSyn, true, TcpState::kEstablished},
      {"reset exact", 0, TcpHeader::kReset, false, TcpState::kClosed},
  };
  // The exact reset has to stay the last row, because the check of Failure() after the loop reads
  // the connection that row leaves behind.
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    Renew();
    Establish();
    now_ += 1000;  // A second of its own for the challenge budget.
    Deliver({.sequence = kPeerIss + 1 + static_cast<uint32_t>(each.from_next), .flags = each.flags, .window = 100});
    EXPECT_EQ(connection().State(), each.after);
    // Anything out of the window is answered by an ACK too, unless it is a reset.
    const bool answered = each.challenged || (each.from_next != 0 && !(each.flags & TcpHeader::kReset));
    EXPECT_EQ(output_.sent.size(), answered ? 1U : 0U);
    if (answered) EXPECT_EQ(Take().header.acknowledgment, kPeerIss + 1);
  }
  EXPECT_EQ(connection().Failure(), EFI_CONNECTION_RESET);
}

TEST_F(TcpConnectionTest, AcksOfWhatWasNeverSentOrFarBehindAreAnsweredAndIgnored) {
  Establish();
  connection().Write(PatternBytes(100));
  connection().Push(now_);
  Take();
  AckUpTo(5000);
  EXPECT_EQ(Take().header.acknowledgment, kPeerIss + 1);
  EXPECT_EQ(connection().Acknowledged(), 0U);
  // Cut to 32 bits, this is an acknowledgment 1 GiB behind the start of our stream. Like the one
  // beyond what was sent, it gets an ACK and acknowledges nothing.
  AckUpTo(static_cast<uint64_t>(-int64_t{1} << 30));
  EXPECT_EQ(output_.sent.size(), 1U);
  EXPECT_EQ(connection().Acknowledged(), 0U);
}

TEST_F(TcpConnectionTest, ChallengeAcksAreLimitedToTenASecond) {
  Establish();
  now_ += 1000;
  // Each reset is inside the window but 499 past the expected number, so each would earn a
  // challenge. The clock stands still, so all 50 share one second's budget.
  for (int each = 0; each < 50; ++each) Deliver({.sequence = kPeerIss + 500, .flags = TcpHeader::kReset});
  EXPECT_EQ(output_.sent.size(), 10U);
}

TEST_F(TcpConnectionTest, KeepAliveProbesAnIdlePeerAndGivesUp) {
  settings_.keep_alive_time = 10'000;
  settings_.keep_alive_interval = 1'000;
  settings_.keep_alive_probes = 2;
  Establish();
  Advance(10'000);
  const SentSegment probe = Take();
  EXPECT_EQ(probe.header.sequence, kOurIss);  // One below what the peer has seen.
  AckUpTo(0);                                 // Answered: the idle time starts over.
  Advance(9'990);
  EXPECT_TRUE(output_.sent.empty());
  Advance(10);
  Take();
  // The answered probe no longer counts. The two unanswered ones are a second apart, and one more
  // silent second after the second ends the connection.
  Advance(1'000);
  Take();
  Advance(1'000);
  EXPECT_EQ(connection().Failure(), EFI_TIMEOUT);
}

TEST_F(TcpConnectionTest, AnIcmpErrorEndsTheConnectionWithItsStatus) {
  Open();
  connection().TakeUnreachable(EFI_HOST_UNREACHABLE);
  EXPECT_EQ(connection().Failure(), EFI_HOST_UNREACHABLE);
}

TEST_F(TcpConnectionTest, TheWindowIsAnnouncedAgainWhenReadingOpensItFar) {
  settings_.receive_buffer = 8 * kMss;
  Establish();
  // Eight full segments fill the receive buffer of 11680 bytes exactly, so the window closes.
  for (uint64_t offset = 0; offset < 8 * kMss; offset += kMss) PeerData(offset, PatternBytes(kMss, offset));
  output_.sent.clear();
  PeerData(8 * kMss, PatternBytes(10));  // Beyond the full window.
  EXPECT_EQ(Take().header.window, 0);
  std::vector<uint8_t> read(kMss);
  connection().Read(read);
  EXPECT_TRUE(output_.sent.empty());  // One segment's room is not worth announcing.
  // With the first segment, five have now been read, and the update announces 5 * 1460 = 7300 free
  // bytes.
  read.resize(4 * kMss);
  connection().Read(read);
  const SentSegment update = Take();
  EXPECT_EQ(uint32_t{update.header.window} << connection().ReceiveScale(), 5 * kMss);
}

// A peer that drops a segment in every few and reorders others, both ways; the streams arrive exact.
class LossyPeer {
 public:
  explicit LossyPeer(uint32_t drop_every) : drop_every_(drop_every) {}

  // Counts its calls, so the losses fall on the same segments in each run: with 53, on calls 53,
  // 106 and so on. drop_every is a divisor and must not be zero.
  bool Drops() { return ++count_ % drop_every_ == 0; }

 private:
  uint32_t drop_every_;
  uint32_t count_ = 0;
};

TEST_F(TcpConnectionTest, FourMebibytesGoOutExactThroughAPeerThatLosesSegments) {
  settings_.send_buffer = 64 * 1024;
  Establish(2048, 7);
  const std::vector<uint8_t> data = PatternBytes(4 << 20);
  std::vector<uint8_t> peer(data.size());
  std::map<uint64_t, uint64_t> held;  // Out-of-order ranges the peer keeps.
  uint64_t peer_next = 0, written = 0;
  LossyPeer loss(53);
  // The bound on steps turns a stalled transfer into a failed check below instead of an endless
  // loop.
  for (int step = 0; step < 1'000'000 && peer_next < data.size(); ++step) {
    // The send buffer holds 64 KiB of the 4 MiB, so Write may take just part; written counts what
    // it took, and the rest is offered again in the next round.
    written += connection().Write(Bytes(data).subspan(written));
    connection().Push(now_);
    std::deque<SentSegment> flight = std::exchange(output_.sent, {});
    for (SentSegment& segment : flight) {
      if (loss.Drops() || segment.payload.empty()) continue;
      const uint64_t offset = OffsetOf(segment);
      std::ranges::copy(segment.payload, peer.begin() + static_cast<ptrdiff_t>(offset));
      // A missing entry starts at 0, and the maximum keeps the longer range when a segment arrives
      // again with another length.
      held[offset] = std::max(held[offset], offset + segment.payload.size());
      // With peer_next at 1460 and 2920 to 4380 held, the range waits. Once 1460 to 2920 arrives,
      // both are taken and peer_next becomes 4380.
      while (!held.empty() && held.begin()->first <= peer_next) {
        peer_next = std::max(peer_next, held.begin()->second);
        held.erase(held.begin());
      }
      // A segment behind a hole repeats the old peer_next, which gives the connection its
      // duplicate ACKs. Losses that draw too few of them are left to the timer that Advance
      // drives.
      AckUpTo(peer_next, 2048);
    }
    Advance(5);
  }
  EXPECT_EQ(peer_next, data.size());
  // A plain comparison, as EXPECT_EQ would print both buffers on a failure.
  EXPECT_TRUE(peer == data);
  EXPECT_EQ(connection().Failure(), EFI_SUCCESS);
}

TEST_F(TcpConnectionTest, FourMebibytesComeInExactFromAPeerThatReordersAndRepeats) {
  Establish();
  const std::vector<uint8_t> data = PatternBytes(4 << 20);
  std::vector<uint8_t> read;
  uint64_t sent = 0;
  uint32_t turn = 0;
  while (read.size() < data.size()) {
    // Ten segments, each pair swapped, every seventh sent twice, one in thirteen lost for a round.
    std::vector<uint64_t> offsets;
    for (int each = 0; each < 10 && sent < data.size(); ++each, sent = std::min<uint64_t>(sent + kMss, data.size()))
      offsets.push_back(sent);
    for (size_t index = 0; index + 1 < offsets.size(); index += 2) std::swap(offsets[index], offsets[index + 1]);
    for (const uint64_t offset : offsets) {
      ++turn;
      // turn runs on across rounds of ten, so the loss moves to other positions. The skip comes
      // before the repeat, so turn 91, a multiple of both 13 and 7, is lost entirely.
      if (turn % 13 == 0) continue;
      const size_t length = std::min<size_t>(kMss, data.size() - offset);
      const auto bytes = std::vector<uint8_t>(data.begin() + static_cast<ptrdiff_t>(offset),
                                              data.begin() + static_cast<ptrdiff_t>(offset + length));
      PeerData(offset, bytes);
      if (turn % 7 == 0) PeerData(offset, bytes);
    }
    std::vector<uint8_t> chunk(100'000);
    chunk.resize(connection().Read(chunk));
    read.insert(read.end(), chunk.begin(), chunk.end());
    // What the connection acknowledged is where the peer goes on from.
    uint64_t acked = 0;
    for (const SentSegment& segment : output_.sent)
      acked = std::max<uint64_t>(acked, static_cast<uint32_t>(segment.header.acknowledgment - kPeerIss - 1));
    output_.sent.clear();
    // An ACK still being delayed for a lone segment goes out within these 200 ms, and the loop
    // below adds it to acked.
    Advance(200);
    for (const SentSegment& segment : output_.sent)
      acked = std::max<uint64_t>(acked, static_cast<uint32_t>(segment.header.acknowledgment - kPeerIss - 1));
    output_.sent.clear();
    // A round that draws no ACK leaves acked at 0. What was read is known to have arrived in
    // order, so the peer does not go back behind it; from there on it sends again, lost segments
    // included.
    sent = std::max<uint64_t>(acked, read.size());
  }
  EXPECT_TRUE(read == data);
}

}  // namespace
}  // namespace lumvo::tests
