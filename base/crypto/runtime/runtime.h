// The C runtime that OpenSSL runs on, as functions that a hosted test can call: blocks over the pool, the decimal
// parse, the string copy, the calendar and the entropy of the power-management timer. c_library_native.cpp gives them
// their C names in the firmware.
#pragma once

#include "base/containers/function_view.h"
#include "base/memory/bytes.h"
#include "uefi/runtime_services.h"

namespace lumvo::inline base::crypto {

// Each block has a 16-byte header in front and is aligned to 16 bytes. A size of 0, or one that would wrap with the
// header, gives null, and so does a failed allocation.
[[nodiscard]] void* AllocateBlock(size_t size);
// Null is allowed.
void FreeBlock(void* block);
// Null acts as AllocateBlock and a size of 0 as FreeBlock. After a failure the old block is still there.
[[nodiscard]] void* ResizeBlock(void* block, size_t size);
// The size that the block was asked for with.
size_t BlockSize(const void* block);

// The value of the decimal digits after blanks and tabs. All ones for null, for text over a million characters, and
// for a value that an int cannot hold.
int DecimalValue(const char* text);

// Copies a terminated text that does not overlap its destination; false, with nothing copied, for null or overlap.
bool CopyText(char* destination, const char* source);

// The white space of the C locale: blank, tab, line feed, vertical tab, form feed and carriage return.
bool IsCSpace(int character);

// strtol and strtoul: after white space, an optional sign, then digits of the base (2 to 36), where base 16 or 0
// allows "0x" and base 0 takes a leading 0 for octal. The end is the text itself when there are no digits.
struct ParsedInteger {
  uint64_t magnitude;
  bool negative;
  bool overflow;  // of 64 bits
  const char* end;

  // strtoul's value: a negative one wraps, one out of range is the largest.
  uint64_t Unsigned(uint64_t largest) const;
  // strtol's value: one out of range is the nearer limit.
  int64_t Signed(int64_t smallest, int64_t largest) const;
};
ParsedInteger ParseInteger(const char* text, int base);

// qsort's quick sort, which swaps through one scratch element from the pool: false, sorting nothing, when that
// cannot be had.
bool SortElements(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));

bool YearHasLeapDay(uint32_t year);

// Seconds since 1970-01-01 00:00:00 UTC of a clock reading; 0 for one before 1970.
int64_t SecondsSince1970(const EFI_TIME& time);
// The runtime services' clock as such seconds; 0 when it cannot be read.
int64_t SecondsNow();

struct CalendarTime {
  int64_t year;
  uint32_t month;  // 1 to 12
  uint32_t day;    // 1 to 31
  uint32_t hour, minute, second;
  uint32_t weekday;      // 0 is Sunday
  uint32_t day_of_year;  // 0 is the first of January
};
// The moment of a number of seconds since 1970, before or after.
CalendarTime CalendarTimeOf(int64_t seconds);

// Noise from the jitter between reads of the power-management timer: the low byte of each read, after a wait of
// more than three ticks. EFI_UNSUPPORTED without a timer; EFI_DEVICE_ERROR when it stands still.
Result<void> TimerEntropySource(MutableBytes buffer);
// The same over a given timer, whose reads count in 24 bits.
Result<void> GatherTimerNoise(FunctionView<uint32_t()> read_timer, MutableBytes buffer);

}  // namespace lumvo::inline base::crypto
