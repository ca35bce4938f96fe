// Moves a time by the difference of two zones.
#include "shell/commands/files/file_times.h"

#include "base/time/calendar.h"

namespace lumvo::shell::commands::files {
namespace {

constexpr int kMinutesPerHour = 60;
constexpr int kMinutesPerDay = 24 * kMinutesPerHour;
constexpr uint8_t kJanuary = 1;
constexpr uint8_t kDecember = 12;

int LengthOfMonth(const EFI_TIME& time) { return static_cast<int>(DaysInMonth(time.Year, time.Month)); }

// By less than a month.
void AddDays(EFI_TIME& time, int days) {
  int day = time.Day + days;
  if (day > LengthOfMonth(time)) {
    day -= LengthOfMonth(time);
    if (time.Month++ == kDecember) {
      time.Month = kJanuary;
      ++time.Year;
    }
  } else if (day < 1) {
    if (time.Month-- == kJanuary) {
      time.Month = kDecember;
      --time.Year;
    }
    day += LengthOfMonth(time);
  }
  time.Day = static_cast<uint8_t>(day);
}

}  // namespace

void AdjustTimeByZone(EFI_TIME& time, int16_t local_zone) {
  if (time.TimeZone == local_zone || time.Month < kJanuary || time.Month > kDecember) return;
  if (time.TimeZone == EFI_UNSPECIFIED_TIMEZONE || local_zone == EFI_UNSPECIFIED_TIMEZONE) return;
  const int minutes = time.Hour * kMinutesPerHour + time.Minute + time.TimeZone - local_zone;
  const int minute_of_day = (minutes % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay;
  time.Hour = static_cast<uint8_t>(minute_of_day / kMinutesPerHour);
  time.Minute = static_cast<uint8_t>(minute_of_day % kMinutesPerHour);
  AddDays(time, (minutes - minute_of_day) / kMinutesPerDay);
}

}  // namespace lumvo::shell::commands::files
