// Listener discovery messages: read only when whole, written with a checksum that a receiver accepts, and the timer
// rule by which a query schedules reports.
#include "network/ipv6/mld_message.h"

#include "base/net/checksum.h"
#include "tests/hosted/network/ipv6/nd_support.h"

namespace lumvo::tests {
namespace {

using namespace network::ipv6;

TEST(MldMessage, ReadsOnlyWholeMessagesOfItsTypes) {
  std::vector<uint8_t> query{kMldQueryType, 0, 0x12, 0x34, 0x27, 0x10, 0, 0};
  AppendAddress(query, Ip6("ff02::1:ff00:5"));
  const auto parsed = Must(MldMessage::Parse(query));
  EXPECT_EQ(parsed.maximum_response_delay, 10000);
  EXPECT_EQ(ToVector(Bytes(parsed.group.Addr)), ToVector(Bytes(Ip6("ff02::1:ff00:5").Addr)));
  // A longer query (the later version's) is read by its first 24 bytes.
  EXPECT_OK(MldMessage::Parse(query + std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_STATUS(MldMessage::Parse(Bytes(query).first(MldMessage::kSize - 1)), EFI_INVALID_PARAMETER);
  query[0] = 128;
  EXPECT_STATUS(MldMessage::Parse(query), EFI_INVALID_PARAMETER);
}

TEST(MldMessage, WrittenReportSumsWithItsPseudoHeader) {
  const EFI_IPv6_ADDRESS source = Ip6("fe80::5054:ff:fe12:3456");
  const EFI_IPv6_ADDRESS group = Ip6("ff02::1:ff12:3456");
  uint8_t buffer[MldMessage::kSize];
  ByteWriter writer{MutableBytes(buffer)};
  ASSERT_OK((MldMessage{.type = kMldReportType, .group = group}.Write(writer, source, group)));
  const uint16_t sum =
      CombineChecksums(SumIpv6PseudoHeader(source, group, 58, MldMessage::kSize), ChecksumBlock(buffer));
  EXPECT_EQ(sum, 0xFFFF);
  EXPECT_EQ(buffer[0], kMldReportType);
  EXPECT_EQ(Must(MldMessage::Parse(buffer)).type, kMldReportType);
  uint8_t small[MldMessage::kSize - 1];
  ByteWriter cramped{MutableBytes(small)};
  EXPECT_STATUS((MldMessage{.type = kMldDoneType}.Write(cramped, source, group)), EFI_BUFFER_TOO_SMALL);
}

TEST(MldMessage, QueryRevisesOnlyTimersLongerThanItAllows) {
  struct Case {
    uint32_t timer;
    uint16_t delay;
    uint32_t random;
    MldTimerChange expected;
  };
  const Case cases[] = {
      {5, 0, 3, {true, true, 0}},         // No delay allowed: report at once.
      {0, 10000, 3, {true, false, 3}},    // Idle: a draw from 0 to 10 s.
      {0, 10000, 11, {true, true, 0}},    // A draw of 0 reports at once.
      {4, 10000, 7, {false, false, 4}},   // Already due sooner.
      {20, 10000, 25, {true, false, 3}},  // Due later: drawn again.
      {0, 999, 5, {true, true, 0}},       // Under a second: 0 whole seconds.
  };
  for (const Case& c : cases) {
    const MldTimerChange change = ReviseMldTimer(c.timer, c.delay, c.random);
    EXPECT_EQ(change.changed, c.expected.changed) << c.timer << " " << c.delay;
    EXPECT_EQ(change.report_now, c.expected.report_now) << c.timer << " " << c.delay;
    EXPECT_EQ(change.timer, c.expected.timer) << c.timer << " " << c.delay;
  }
}

}  // namespace
}  // namespace lumvo::tests
