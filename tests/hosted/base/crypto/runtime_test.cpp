// The C runtime under OpenSSL: its blocks, numbers, copies, calendar and timer noise.
#include "base/crypto/runtime/runtime.h"

#include <algorithm>
#include <limits>
#include <random>
#include <string>

#include "tests/support/check.h"
#include "tests/support/platform/fake_hardware.h"
#include "tests/support/platform/heap_pool.h"

namespace lumvo::tests {
namespace {

using crypto::AllocateBlock;
using crypto::BlockSize;
using crypto::FreeBlock;
using crypto::ResizeBlock;

// Compares the runtime's functions with fixed answers or, for sorting, with std::sort, and reaches
// the failure paths by letting an allocation fail while a FailingAllocation is in scope. A block
// knows its own size, which the tests ask for after allocating or resizing. Whoever holds a block
// has to free it, since leaks are noticed. Timers are passed in as callables, so the tests decide
// each tick.
TEST(RuntimeBlocks, AreAlignedAndKeepTheirSize) {
  for (const size_t size : {1, 7, 8, 15, 16, 17, 100, 4096}) {
    void* block = AllocateBlock(size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u) << size;
    EXPECT_EQ(BlockSize(block), size);
    MemoryFill(MutableBytesAt(block, size), 0xA5);  // the sanitizer sees a block that is too short
    FreeBlock(block);
  }
  // Null is accepted and nothing happens.
  FreeBlock(nullptr);
}

TEST(RuntimeBlocks, SizesThatWrapWithTheHeaderGiveNull) {
  constexpr size_t kLargest = std::numeric_limits<size_t>::max();
  // A block needs room beyond its size. Adding 16 to kLargest - 8, for one, wraps round to 7, and
  // a tiny block would pass for a huge one. Zero gives null as well.
  for (const size_t size : {size_t{0}, kLargest, kLargest - 8, kLargest - 15, kLargest - 16, kLargest - 23}) {
    EXPECT_EQ(AllocateBlock(size), nullptr) << size;
  }
}

TEST(RuntimeBlocks, ResizingCopiesWhatFitsAndAFailureKeepsTheOldBlock) {
  auto* block = static_cast<char*>(AllocateBlock(10));
  std::memcpy(block, "0123456789", 10);
  // On success the old pointer is given up, and only the new one may be used or freed.
  auto* shorter = static_cast<char*>(ResizeBlock(block, 4));
  EXPECT_EQ(std::string(shorter, 4), "0123");
  EXPECT_EQ(BlockSize(shorter), 4u);

  auto* longer = static_cast<char*>(ResizeBlock(shorter, 100));
  // Only the four bytes of the old size are copied; those behind them have no known value.
  EXPECT_EQ(std::string(longer, 4), "0123");
  {
    // The braces end the failure before the block is looked at again. Null here means that the
    // caller still owns the old block.
    const FailingAllocation failure(1);
    EXPECT_EQ(ResizeBlock(longer, 200), nullptr);
  }
  EXPECT_EQ(std::string(longer, 4), "0123");
  EXPECT_EQ(ResizeBlock(longer, 0), nullptr);  // and freed, as the leak check sees

  // Resizing null is the same as allocating.
  void* fresh = ResizeBlock(nullptr, 3);
  EXPECT_EQ(BlockSize(fresh), 3u);
  FreeBlock(fresh);
  {
    const FailingAllocation failure(1);
    EXPECT_EQ(AllocateBlock(5), nullptr);
  }
}

TEST(RuntimeDecimalValue, ReadsDigitsAfterBlanksAndGivesAllOnesWhenTooLarge) {
  // Signs are not read, so "-5" ends before its first digit and gives 0. The largest int still
  // fits, and one more gives -1, which no text of digits can otherwise produce. Leading zeros do
  // not count towards the limit.
  const std::pair<const char*, int> cases[] = {
      {"  007", 7},
      {"\t42 and more", 42},
      {"", 0},
      {"-5", 0},
      {" +5", 0},
      {"0000000000000000000000000000000000001", 1},
      {"2147483647", std::numeric_limits<int>::max()},
      {"2147483648", -1},
      {"99999999999999999999", -1},
      {nullptr, -1},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(crypto::DecimalValue(text), value) << (text ? text : "null");

  // What counts is where the text ends, not how large its buffer is.
  std::string long_text(1'000'000, '1');
  long_text[0] = '7';
  long_text[1] = '\0';
  EXPECT_EQ(crypto::DecimalValue(long_text.c_str()), 7);  // its length is 1
  long_text.assign(1'000'001, ' ');
  // The text has no digit, yet the result is not the 0 of an empty one: its length alone makes it
  // too large.
  EXPECT_EQ(crypto::DecimalValue(long_text.c_str()), -1);
}

TEST(RuntimeCopyText, CopiesLongTextsAndRefusesOverlap) {
  const std::string source(5000, 'x');
  // One place more than the text, for the closing zero. The dashes would show up in the comparison
  // if that zero were not written.
  std::string destination(5001, '-');
  EXPECT_TRUE(crypto::CopyText(destination.data(), source.c_str()));
  EXPECT_EQ(destination.c_str(), source);

  char overlapping[] = "abcdef";
  EXPECT_FALSE(crypto::CopyText(overlapping + 2, overlapping));
  // The text "def" and its zero fill places 3 to 6, and the copy would fill 0 to 3. They share
  // only place 3, which is already an overlap.
  EXPECT_FALSE(crypto::CopyText(overlapping, overlapping + 3));
  EXPECT_STREQ(overlapping, "abcdef");
  EXPECT_FALSE(crypto::CopyText(nullptr, "a"));
  EXPECT_FALSE(crypto::CopyText(overlapping, nullptr));
}

TEST(RuntimeIntegers, ReadSignsBasesAndLimitsAsStrtolDoes) {
  struct Case {
    const char* text;
    int base;
    long expected;
    // Characters from the start of the text to where reading stopped, with blanks, sign and prefix
    // included.
    size_t read;
  };
  constexpr long kLargest = std::numeric_limits<long>::max();
  constexpr long kSmallest = std::numeric_limits<long>::min();
  // In base 36 "zz" is 35 * 36 + 35 = 1295. A number that is too large gives the nearest limit,
  // but its digits are still read to the end, as the 24 characters show. Without a digit, or with
  // base 1, nothing is read and the end stays at the start.
  const Case cases[] = {
      {" \n\t42;", 10, 42, 5},
      {"-17", 10, -17, 3},
      {"+0x1F", 16, 31, 5},
      {"0x1F", 0, 31, 4},
      {"017", 0, 15, 3},
      {"0x", 16, 0, 1},  // the 0 only
      {"zz", 36, 1295, 2},
      {"9223372036854775807", 10, kLargest, 19},
      {"9223372036854775808", 10, kLargest, 19},
      {"-9223372036854775808", 10, kSmallest, 20},
      {"-99999999999999999999999", 10, kSmallest, 24},
      {"abc", 10, 0, 0},
      {"12", 1, 0, 0},
  };
  for (const Case& test : cases) {
    const crypto::ParsedInteger number = crypto::ParseInteger(test.text, test.base);
    // The limits are applied after parsing, so one parser serves integers of different widths.
    EXPECT_EQ(number.Signed(kSmallest, kLargest), test.expected) << test.text;
    EXPECT_EQ(static_cast<size_t>(number.end - test.text), test.read) << test.text;
  }
  constexpr uint64_t kUnsignedLargest = std::numeric_limits<unsigned long>::max();
  // As with strtoul, a minus sign wraps round, so -1 becomes the largest value and is no overflow.
  EXPECT_EQ(crypto::ParseInteger("-1", 10).Unsigned(kUnsignedLargest), kUnsignedLargest);
  EXPECT_EQ(crypto::ParseInteger("4294967296", 10).Unsigned(UINT32_MAX), UINT32_MAX);
  EXPECT_EQ(crypto::ParseInteger("99999999999999999999", 10).Unsigned(kUnsignedLargest), kUnsignedLargest);
}

TEST(RuntimeSort, SortsLikeTheStandardSortAtAnySizeAndOrder) {
  // The fixed seed gives the same elements in every run.
  std::mt19937 random(7);
  const auto compare = [](const void* first, const void* second) {
    const auto a = *static_cast<const uint32_t*>(first), b = *static_cast<const uint32_t*>(second);
    // A difference of two 32-bit values might not fit an int and could come out with the wrong
    // sign, hence the comparisons.
    return a < b ? -1 : a > b ? 1 : 0;
  };
  for (const size_t count : {0, 1, 2, 3, 10, 257}) {
    std::vector<uint32_t> randomly(count), ascending(count), descending(count), few(count);
    for (size_t index = 0; index < count; ++index) {
      randomly[index] = static_cast<uint32_t>(random());
      ascending[index] = static_cast<uint32_t>(index);
      descending[index] = static_cast<uint32_t>(count - index);
      // Three different values make for many duplicates.
      few[index] = static_cast<uint32_t>(random() % 3);
    }
    for (std::vector<uint32_t> elements : {randomly, ascending, descending, few}) {
      std::vector<uint32_t> expected = elements;
      std::sort(expected.begin(), expected.end());
      EXPECT_TRUE(crypto::SortElements(elements.data(), elements.size(), sizeof(uint32_t), compare));
      EXPECT_EQ(elements, expected) << count;
    }
  }
  uint32_t two[] = {2, 1};
  // Sorting needs memory even for two elements. When there is none it returns false and leaves the
  // elements in their old order.
  const FailingAllocation failure(1);
  EXPECT_FALSE(crypto::SortElements(two, 2, sizeof(uint32_t), compare));
  EXPECT_EQ(two[0], 2u);
}

TEST(RuntimeCalendar, CountsSecondsSince1970) {
  // The value UEFI uses for a time without a zone; such times are counted as UTC.
  constexpr int16_t kUnspecified = 2047;
  // With a zone of -60, one o'clock is midnight UTC and gives 0. The last row lies an hour before
  // 1970 and gives 0 too, not -3600.
  const std::pair<EFI_TIME, int64_t> cases[] = {
      {{.Year = 1970, .Month = 1, .Day = 2, .TimeZone = kUnspecified}, 86400},
      {{.Year = 2000, .Month = 3, .Day = 1, .TimeZone = kUnspecified}, 951868800},
      {{.Year = 2024, .Month = 2, .Day = 29, .Hour = 12, .Minute = 34, .Second = 56, .TimeZone = kUnspecified},
       1709210096},
      {{.Year = 2100, .Month = 12, .Day = 31, .Hour = 23, .Minute = 59, .Second = 59, .TimeZone = kUnspecified},
       4133980799},
      // Local time is UTC less the zone's minutes.
      {{.Year = 1970, .Month = 1, .Day = 1, .Hour = 1, .TimeZone = -60}, 0},
      {{.Year = 1970, .Month = 1, .Day = 1, .TimeZone = 60}, 3600},
      {{.Year = 1969, .Month = 12, .Day = 31, .Hour = 23, .TimeZone = kUnspecified}, 0},
  };
  for (const auto& [time, seconds] : cases) EXPECT_EQ(crypto::SecondsSince1970(time), seconds) << time.Year;
}

TEST(RuntimeCalendar, TurnsSecondsIntoDates) {
  struct Case {
    int64_t seconds;
    crypto::CalendarTime moment;
  };
  // Months and days count from 1, weekdays from 0 for Sunday, and days of the year from 0. So 1
  // January 1970, a Thursday, has 4 and 0, and 1 March 2000 has 31 + 29 = 60. Negative seconds
  // round down into the day before, not towards zero.
  const Case cases[] = {
      {0, {1970, 1, 1, 0, 0, 0, 4, 0}},
      {-1, {1969, 12, 31, 23, 59, 59, 3, 364}},
      {951868800, {2000, 3, 1, 0, 0, 0, 3, 60}},
      {1709210096, {2024, 2, 29, 12, 34, 56, 4, 59}},
      {253402300799, {9999, 12, 31, 23, 59, 59, 5, 364}},
  };
  for (const auto& [seconds, expected] : cases) {
    const crypto::CalendarTime moment = crypto::CalendarTimeOf(seconds);
    EXPECT_EQ(std::tie(moment.year, moment.month, moment.day, moment.hour, moment.minute, moment.second, moment.weekday,
                       moment.day_of_year),
              std::tie(expected.year, expected.month, expected.day, expected.hour, expected.minute, expected.second,
                       expected.weekday, expected.day_of_year))
        << seconds;
  }
  // Years that divide by 100 have a leap day only if they also divide by 400, which parts 1900 and
  // 2100 from 2000.
  for (const uint32_t year : {1900u, 2023u, 2100u}) EXPECT_FALSE(crypto::YearHasLeapDay(year)) << year;
  for (const uint32_t year : {2000u, 2024u, 1972u}) EXPECT_TRUE(crypto::YearHasLeapDay(year)) << year;
}

TEST(RuntimeTimerNoise, TakesTheLowByteOfEachReadBeforeAWait) {
  uint32_t ticks = 0xFFFFF0;  // so that the counter wraps on the way
  size_t reads = 0;
  const auto timer = [&] {
    ++reads;
    ticks = (ticks + 1) & 0xFFFFFF;
    return ticks;
  };
  uint8_t noise[4] = {};
  // The third wait starts at 0xFFFFFE and ends at 0x000002. That is four ticks only if the
  // difference is taken within the counter's 24 bits.
  ASSERT_OK(crypto::GatherTimerNoise(timer, noise));
  // Each byte is one read, and its wait starts at the next and ends four ticks later.
  EXPECT_EQ(ToVector(noise), (std::vector<uint8_t>{0xF1, 0xF7, 0xFD, 0x03}));
  // Six reads a byte: 0xF1 is kept, then 0xF2 to 0xF6 pass in the wait. Four bytes make 24, so the
  // wait after the last byte is included.
  EXPECT_EQ(reads, 24u);
}

TEST(RuntimeTimerNoise, FailsOnATimerThatStandsStillOrIsMissing) {
  uint8_t noise[2] = {};
  // The wait has to give up after a while, or this call would never return.
  EXPECT_EQ(crypto::GatherTimerNoise([] { return 0x123456u; }, noise).Status(), EFI_DEVICE_ERROR);
  uint32_t ticks = 0;
  // Gives 1 for the first byte and 2 at the start of its wait, then stays at 2, so the timer fails
  // halfway through.
  const auto stopping = [&ticks] { return ticks < 2 ? ++ticks : ticks; };
  EXPECT_EQ(crypto::GatherTimerNoise(stopping, noise).Status(), EFI_DEVICE_ERROR);
  // An empty buffer is refused as a bad argument.
  EXPECT_EQ(crypto::GatherTimerNoise([] { return 0u; }, {}).Status(), EFI_INVALID_PARAMETER);

  const FakeHardware nothing_on_the_bus;
  EXPECT_EQ(crypto::TimerEntropySource(noise).Status(), EFI_UNSUPPORTED);
}

}  // namespace
}  // namespace lumvo::tests
