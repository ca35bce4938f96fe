// Packs and unpacks FAT's dates and times.
#include "firmware_core/devices/fat/timestamps.h"

#include <algorithm>

#include "base/image/image.h"
#include "base/time/calendar.h"

namespace lumvo::firmware_core::devices::fat {
namespace {

constexpr int kFirstYear = 1980, kLastYear = 2107;
constexpr uint32_t kNanosecondsPerHundredth = 10'000'000;

struct PackedTime {
  uint32_t double_seconds : 5, minute : 6, hour : 5;
  uint32_t day : 5, month : 4, years : 7;
};

}  // namespace

EFI_TIME DecodeTime(Timestamp stamp, uint8_t hundredths) {
  const auto packed = std::bit_cast<PackedTime>(stamp);
  return {
      .Year = static_cast<uint16_t>(kFirstYear + packed.years),
      .Month = std::clamp<uint8_t>(packed.month, 1, 12),  // Some writers leave a date zero.
      .Day = std::max<uint8_t>(packed.day, 1),
      .Hour = std::min<uint8_t>(packed.hour, 23),
      .Minute = std::min<uint8_t>(packed.minute, 59),
      .Second = std::min<uint8_t>(packed.double_seconds * 2 + hundredths / 100, 59),
      .Nanosecond = hundredths % 100 * kNanosecondsPerHundredth,
      .TimeZone = EFI_UNSPECIFIED_TIMEZONE,
  };
}

Result<Timestamp> EncodeTime(const EFI_TIME& time) {
  if (!IsValidTime(time) || time.Year < kFirstYear || time.Year > kLastYear) return EFI_INVALID_PARAMETER;
  return std::bit_cast<Timestamp>(PackedTime{time.Second / 2U, time.Minute, time.Hour, time.Day, time.Month,
                                             static_cast<uint32_t>(time.Year - kFirstYear)});
}

uint8_t HundredthsOf(const EFI_TIME& time) {
  return static_cast<uint8_t>(time.Second % 2 * 100 + time.Nanosecond / kNanosecondsPerHundredth);
}

Timestamp Now() {
  const auto earliest = std::bit_cast<Timestamp>(PackedTime{.day = 1, .month = 1});
  EFI_TIME time;
  if (EFI_ERROR(RuntimeServices().GetTime(&time, nullptr))) return earliest;
  return EncodeTime(time).value_or(earliest);
}

}  // namespace lumvo::firmware_core::devices::fat
