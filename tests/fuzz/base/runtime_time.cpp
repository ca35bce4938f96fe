// The C runtime's clock arithmetic with any reading: seconds and dates turn into each other and back.
#include "base/crypto/runtime/runtime.h"
#include "base/memory/byte_reader.h"
#include "base/time/calendar.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

FUZZ(input) {
  constexpr int16_t kUnspecified = 2047;
  constexpr int16_t kZoneLimit = 1440;
  ByteReader reader(input);
  const auto time = reader.Read<EFI_TIME>();
  if (!time) return;

  const int64_t seconds = crypto::SecondsSince1970(*time);
  if (time->Year < 1970) Require(seconds == 0);
  EFI_TIME local = *time;
  local.TimeZone = kUnspecified;
  if (IsValidTime(local) && local.Year >= 1970) {
    const int64_t unzoned = crypto::SecondsSince1970(local);
    const crypto::CalendarTime moment = crypto::CalendarTimeOf(unzoned);
    Require(moment.year == local.Year && moment.month == local.Month && moment.day == local.Day &&
            moment.hour == local.Hour && moment.minute == local.Minute && moment.second == local.Second);
    if (time->TimeZone >= -kZoneLimit && time->TimeZone <= kZoneLimit) {
      Require(seconds == unzoned + time->TimeZone * 60);
    }
  }

  // And any number of seconds, before 1970 too, is a date that gives it back.
  const int64_t any = static_cast<int64_t>(reader.Read<int64_t>().value_or(seconds) % (int64_t{1} << 40));
  const crypto::CalendarTime moment = crypto::CalendarTimeOf(any);
  // Shifted by whole 400-year cycles, a year keeps its calendar.
  const auto cycle_year = static_cast<unsigned>((moment.year % 400 + 400) % 400 + 2000);
  Require(moment.month >= 1 && moment.month <= 12 && moment.day >= 1 &&
          moment.day <= DaysInMonth(cycle_year, moment.month) && moment.weekday < 7);
  if (moment.year >= 1970 && moment.year <= 9999) {
    const EFI_TIME back{.Year = static_cast<uint16_t>(moment.year),
                        .Month = static_cast<uint8_t>(moment.month),
                        .Day = static_cast<uint8_t>(moment.day),
                        .Hour = static_cast<uint8_t>(moment.hour),
                        .Minute = static_cast<uint8_t>(moment.minute),
                        .Second = static_cast<uint8_t>(moment.second),
                        .TimeZone = kUnspecified};
    Require(crypto::SecondsSince1970(back) == any);
  }
}

}  // namespace lumvo::tests
