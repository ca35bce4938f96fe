// The C runtime's arithmetic and its blocks, apart from the C names that OpenSSL calls them by.
#include "base/crypto/runtime/runtime.h"

#include <algorithm>
#include <limits>

#include "base/image/image.h"
#include "base/machine/hardware.h"
#include "base/machine/pm_timer.h"
#include "base/memory/pool.h"
#include "base/time/calendar.h"

namespace lumvo::inline base::crypto {
namespace {

struct BlockHeader {
  uint32_t signature;
  uint32_t offset;  // from the start of the pool buffer to this header
  uint64_t size;
};
static_assert(sizeof(BlockHeader) == 16);

constexpr uint32_t kBlockSignature = "cmhd"_signature;
constexpr size_t kBlockAlignment = 16;
// Pool buffers are aligned to eight bytes, so a block may have to start eight bytes further in.
constexpr size_t kBlockOverhead = sizeof(BlockHeader) + kBlockAlignment - alignof(uint64_t);

BlockHeader& HeaderOf(const void* block) {
  return *reinterpret_cast<BlockHeader*>(reinterpret_cast<uintptr_t>(block) - sizeof(BlockHeader));
}

constexpr size_t kTextLimit = 1'000'000;
constexpr int kAllOnes = -1;

constexpr int64_t kSecondsPerMinute = 60;
constexpr int64_t kSecondsPerHour = 3600;
constexpr int64_t kSecondsPerDay = 86400;
constexpr int16_t kUnspecifiedTimeZone = 2047;
constexpr uint32_t kEpochYear = 1970;

// Days before each month, counted from 1, and the days of the year at 13: for a normal and a leap year.
constexpr uint64_t kCumulativeDays[2][14] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};
constexpr size_t kDaysOfYear = 13;

// Leap days in the years before the given one, counted from year 0 of the proleptic calendar.
constexpr int64_t LeapDaysBefore(int64_t year) {
  const int64_t last = year - 1;
  const auto floor_div = [](int64_t value, int64_t divisor) {
    return value >= 0 ? value / divisor : -((-value + divisor - 1) / divisor);
  };
  return floor_div(last, 4) - floor_div(last, 100) + floor_div(last, 400);
}

constexpr uint32_t kTimerSignBit = 1u << 23;
constexpr uint32_t kTicksToWait = 3;
// A timer that shows the same count this often has stopped: a running one moves between any two reads.
constexpr uint32_t kReadsOfAStoppedTimer = 1u << 20;

int DigitValue(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'a' && character <= 'z') return character - 'a' + 10;
  if (character >= 'A' && character <= 'Z') return character - 'A' + 10;
  return std::numeric_limits<int>::max();
}

void SwapElements(uint8_t* first, uint8_t* second, uint8_t* scratch, size_t size) {
  MemoryMove(MutableBytesAt(scratch, size), BytesAt(first, size));
  MemoryMove(MutableBytesAt(first, size), BytesAt(second, size));
  MemoryMove(MutableBytesAt(second, size), BytesAt(scratch, size));
}

// Quick sort of the elements from first to last, both included, around the last one; recursion goes into the
// smaller side only, so the depth stays logarithmic.
void QuickSortRange(uint8_t* base, size_t first, size_t last, size_t size, int (*compare)(const void*, const void*),
                    uint8_t* scratch) {
  while (first < last) {
    uint8_t* pivot = base + last * size;
    size_t boundary = first;
    for (size_t index = first; index < last; ++index) {
      if (compare(base + index * size, pivot) < 0) {
        if (index != boundary) SwapElements(base + index * size, base + boundary * size, scratch, size);
        ++boundary;
      }
    }
    if (boundary != last) SwapElements(base + boundary * size, pivot, scratch, size);
    if (boundary - first < last - boundary) {
      if (boundary > first) QuickSortRange(base, first, boundary - 1, size, compare, scratch);
      first = boundary + 1;
    } else {
      QuickSortRange(base, boundary + 1, last, size, compare, scratch);
      if (boundary == 0) return;
      last = boundary - 1;
    }
  }
}

}  // namespace

void* AllocateBlock(size_t size) {
  if (size == 0 || size > std::numeric_limits<size_t>::max() - kBlockOverhead) return nullptr;
  auto* buffer = static_cast<uint8_t*>(PoolAlloc(size + kBlockOverhead));
  if (buffer == nullptr) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(buffer) + sizeof(BlockHeader);
  const uintptr_t block = (start + kBlockAlignment - 1) & ~uintptr_t{kBlockAlignment - 1};
  BlockHeader& header = HeaderOf(reinterpret_cast<void*>(block));
  header.signature = kBlockSignature;
  header.offset = static_cast<uint32_t>(block - start);
  header.size = size;
  return reinterpret_cast<void*>(block);
}

void FreeBlock(void* block) {
  if (block == nullptr) return;
  BlockHeader& header = HeaderOf(block);
  if (header.signature != kBlockSignature) __builtin_trap();  // not ours, or freed twice
  header.signature = 0;
  PoolRelease(reinterpret_cast<uint8_t*>(&header) - header.offset);
}

size_t BlockSize(const void* block) { return HeaderOf(block).size; }

void* ResizeBlock(void* block, size_t size) {
  if (block == nullptr) return AllocateBlock(size);
  if (size == 0) {
    FreeBlock(block);
    return nullptr;
  }
  void* larger = AllocateBlock(size);
  if (larger == nullptr) return nullptr;
  MemoryMove(MutableBytesAt(larger, size), BytesAt(block, std::min<size_t>(BlockSize(block), size)));
  FreeBlock(block);
  return larger;
}

int DecimalValue(const char* text) {
  if (text == nullptr) return kAllOnes;
  size_t length = 0;
  while (text[length] != '\0') {
    if (++length > kTextLimit) return kAllOnes;
  }
  while (*text == ' ' || *text == '\t') ++text;
  while (*text == '0') ++text;
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > std::numeric_limits<int>::max()) return kAllOnes;
  }
  return static_cast<int>(value);
}

bool CopyText(char* destination, const char* source) {
  if (destination == nullptr || source == nullptr) return false;
  size_t length = 0;
  while (source[length] != '\0') ++length;
  const auto to = reinterpret_cast<uintptr_t>(destination);
  const auto from = reinterpret_cast<uintptr_t>(source);
  if (to <= from + length && from <= to + length) return false;
  MemoryMove(MutableBytesAt(destination, length + 1), BytesAt(source, length + 1));
  return true;
}

bool IsCSpace(int character) { return character == ' ' || (character >= '\t' && character <= '\r'); }

ParsedInteger ParseInteger(const char* text, int base) {
  ParsedInteger number{.magnitude = 0, .negative = false, .overflow = false, .end = text};
  constexpr int kLargestBase = 36;
  if (base < 0 || base == 1 || base > kLargestBase) return number;
  const char* cursor = text;
  while (IsCSpace(*cursor)) ++cursor;
  number.negative = *cursor == '-';
  if (*cursor == '+' || *cursor == '-') ++cursor;
  if ((base == 0 || base == 16) && cursor[0] == '0' && (cursor[1] == 'x' || cursor[1] == 'X') &&
      DigitValue(cursor[2]) < 16) {
    cursor += 2;
    base = 16;
  } else if (base == 0) {
    base = cursor[0] == '0' ? 8 : 10;
  }
  const char* const digits = cursor;
  for (; DigitValue(*cursor) < base; ++cursor) {
    const auto digit = static_cast<uint64_t>(DigitValue(*cursor));
    if (number.magnitude > (std::numeric_limits<uint64_t>::max() - digit) / static_cast<uint64_t>(base)) {
      number.overflow = true;
    } else {
      number.magnitude = number.magnitude * static_cast<uint64_t>(base) + digit;
    }
  }
  if (cursor != digits) number.end = cursor;
  return number;
}

uint64_t ParsedInteger::Unsigned(uint64_t largest) const {
  if (overflow || magnitude > largest) return largest;
  return (negative ? 0 - magnitude : magnitude) & largest;
}

int64_t ParsedInteger::Signed(int64_t smallest, int64_t largest) const {
  if (negative) {
    const uint64_t limit = 0 - static_cast<uint64_t>(smallest);
    return overflow || magnitude >= limit ? smallest : -static_cast<int64_t>(magnitude);
  }
  return overflow || magnitude > static_cast<uint64_t>(largest) ? largest : static_cast<int64_t>(magnitude);
}

bool SortElements(void* base, size_t count, size_t size, int (*compare)(const void*, const void*)) {
  if (base == nullptr || count < 2 || size == 0 || compare == nullptr) return true;
  auto* scratch = static_cast<uint8_t*>(AllocateBlock(size));
  if (scratch == nullptr) return false;
  QuickSortRange(static_cast<uint8_t*>(base), 0, count - 1, size, compare, scratch);
  FreeBlock(scratch);
  return true;
}

bool YearHasLeapDay(uint32_t year) { return IsLeapYear(year); }

int64_t SecondsSince1970(const EFI_TIME& time) {
  if (time.Year < kEpochYear) return 0;
  const uint64_t(&days)[14] = kCumulativeDays[YearHasLeapDay(time.Year) ? 1 : 0];
  const int64_t years = time.Year - kEpochYear;
  int64_t seconds = (years * 365 + LeapDaysBefore(time.Year) - LeapDaysBefore(kEpochYear)) * kSecondsPerDay;
  if (time.TimeZone != kUnspecifiedTimeZone) seconds += time.TimeZone * kSecondsPerMinute;
  seconds += static_cast<int64_t>(days[time.Month < kDaysOfYear ? time.Month : 0]) * kSecondsPerDay;
  if (time.Day > 0) seconds += (time.Day - 1) * kSecondsPerDay;
  return seconds + time.Hour * kSecondsPerHour + time.Minute * kSecondsPerMinute + time.Second;
}

int64_t SecondsNow() {
  EFI_TIME time{};
  if (EFI_ERROR(RuntimeServices().GetTime(&time, nullptr))) return 0;
  return SecondsSince1970(time);
}

// Days become a date by the civil calendar's 400-year cycle, counted from 1 March so that leap days fall last.
CalendarTime CalendarTimeOf(int64_t seconds) {
  int64_t days = seconds / kSecondsPerDay;
  int64_t rest = seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  constexpr int64_t kDaysPerCycle = 146'097;
  constexpr int64_t kDaysFromMarchZeroToEpoch = 719'468;
  const int64_t shifted = days + kDaysFromMarchZeroToEpoch;
  const int64_t cycle = (shifted >= 0 ? shifted : shifted - kDaysPerCycle + 1) / kDaysPerCycle;
  const int64_t day_of_cycle = shifted - cycle * kDaysPerCycle;
  const int64_t year_of_cycle =
      (day_of_cycle - day_of_cycle / 1460 + day_of_cycle / 36524 - day_of_cycle / 146096) / 365;
  const int64_t day_of_march_year = day_of_cycle - (365 * year_of_cycle + year_of_cycle / 4 - year_of_cycle / 100);
  const int64_t march_month = (5 * day_of_march_year + 2) / 153;
  const auto month = static_cast<uint32_t>(march_month < 10 ? march_month + 3 : march_month - 9);
  const int64_t year = year_of_cycle + cycle * 400 + (month <= 2 ? 1 : 0);
  const auto day = static_cast<uint32_t>(day_of_march_year - (153 * march_month + 2) / 5 + 1);

  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  constexpr int64_t kThursday = 4;  // 1970-01-01
  return CalendarTime{
      .year = year,
      .month = month,
      .day = day,
      .hour = static_cast<uint32_t>(rest / kSecondsPerHour),
      .minute = static_cast<uint32_t>(rest % kSecondsPerHour / kSecondsPerMinute),
      .second = static_cast<uint32_t>(rest % kSecondsPerMinute),
      .weekday = static_cast<uint32_t>(((days + kThursday) % 7 + 7) % 7),
      .day_of_year = static_cast<uint32_t>(kCumulativeDays[leap ? 1 : 0][month] + day - 1),
  };
}

Result<void> GatherTimerNoise(FunctionView<uint32_t()> read_timer, MutableBytes buffer) {
  if (buffer.empty()) return EFI_INVALID_PARAMETER;
  for (uint8_t& noise : buffer) {
    noise = static_cast<uint8_t>(read_timer());
    const uint32_t start = read_timer();
    uint32_t last = start;
    for (uint32_t still = 0;;) {
      const uint32_t now = read_timer();
      if (((start + kTicksToWait - now) & kTimerSignBit) != 0) break;
      if (now != last) {
        last = now;
        still = 0;
      } else if (++still == kReadsOfAStoppedTimer) {
        return EFI_DEVICE_ERROR;
      }
      hardware::Pause();
    }
  }
  return {};
}

Result<void> TimerEntropySource(MutableBytes buffer) {
  const PmTimer timer = TRY(PmTimer::Locate());
  return GatherTimerNoise([&timer] { return timer.Read(); }, buffer);
}

}  // namespace lumvo::inline base::crypto
