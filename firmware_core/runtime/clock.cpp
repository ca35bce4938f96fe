// The time services. The clock knows no time zone, so that is kept in a variable.
#include "firmware_core/runtime/clock.h"

#include "base/machine/cmos.h"
#include "base/time/calendar.h"
#include "firmware_core/runtime/clock_registers.h"
#include "firmware_core/runtime/phase.h"
#include "firmware_core/runtime/variables.h"

namespace lumvo::firmware_core::runtime {
namespace {

// Reads and sets the CMOS clock for the UEFI time services. The clock holds the time just as
// SetTime was given it, and the time zone and daylight flags go unconverted into a variable, from
// which GetTime adds them again. Both services hold an Exclusion while they work on the clock and
// the variable.
constexpr EFI_TIME_CAPABILITIES kCapabilities{.Resolution = 1,
                                              .Accuracy = 50'000'000};  // Seconds; 50 parts per million.
constexpr int kMinutesPerDay = 24 * 60;
constexpr int kMostReadings = 4;

constexpr CHAR16 kZoneVariable[] = u"TimeZone";

// Packed to 3 bytes, because its bytes are stored as the variable's value and padding would be
// stored with them.
struct [[gnu::packed]] Zone {
  int16_t minutes = EFI_UNSPECIFIED_TIMEZONE;
  uint8_t daylight = 0;

  bool operator==(const Zone&) const = default;
};

Zone ReadZone() {
  // Starts out as an unspecified zone without daylight flags, which stands if the read fills in
  // nothing.
  Zone zone;
  ReadOwnVariable(kZoneVariable, MutableBytesOf(zone));
  return zone;
}

bool IsValidZone(Zone zone) {
  // Offsets run from -1440 to 1440 minutes; the unspecified value, 2047, lies outside and is
  // allowed separately.
  const bool in_range = zone.minutes >= -kMinutesPerDay && zone.minutes <= kMinutesPerDay;
  return (in_range || zone.minutes == EFI_UNSPECIFIED_TIMEZONE) &&
         (zone.daylight & ~(EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT)) == 0;
}

// An operating system may have left the clock in any of its formats.
EFI_TIME ReadClock() {
  const uint8_t control = ReadCmosRegister(kClockControl);
  // In decimal mode a raw 0x59 means 59; in binary mode the byte is the number itself.
  const auto decode = [control](uint8_t raw) { return (control & kClockBinary) != 0 ? raw : FromDecimalDigits(raw); };
  const auto read = [&](ClockRegister index) { return decode(ReadCmosRegister(index)); };
  const uint8_t raw_hour = ReadCmosRegister(kClockHour);
  // The afternoon flag shares the hour's register, so it must go before the digits are decoded. In
  // 12-hour mode 12 AM becomes 12 % 12 = 0, 12 PM becomes 0 + 12 = 12, and 11 PM becomes 23.
  uint8_t hour = decode(raw_hour & ~kClockAfternoon);
  if ((control & kClock24Hours) == 0) hour = hour % 12 + ((raw_hour & kClockAfternoon) != 0 ? 12 : 0);
  return {.Year = static_cast<uint16_t>(read(kClockCentury) * 100 + read(kClockYear)),
          .Month = read(kClockMonth),
          .Day = read(kClockDay),
          .Hour = hour,
          .Minute = read(kClockMinute),
          .Second = read(kClockSecond)};
}

// A reading is whole if the clock shows the same second before and after it.
Result<EFI_TIME> ReadClockWhole() {
  for (int reading = 0; reading < kMostReadings; ++reading) {
    const uint8_t second = ReadCmosRegister(kClockSecond);
    const EFI_TIME time = ReadClock();
    // If the second changes midway, the fields may come from both sides of a carry, such as the
    // old hour with the new minute, so the reading is tried again.
    if (ReadCmosRegister(kClockSecond) == second && IsValidTime(time)) return time;
  }
  return EFI_DEVICE_ERROR;
}

void WriteClock(const EFI_TIME& time) {
  // Selects decimal digits and 24 hours, the form in which the fields are written below, whatever
  // mode the clock was in.
  const uint8_t control = (ReadCmosRegister(kClockControl) & ~(kClockBinary | kClockHeld)) | kClock24Hours;
  const std::pair<ClockRegister, unsigned> fields[] = {{kClockCentury, time.Year / 100}, {kClockYear, time.Year % 100},
                                                       {kClockMonth, time.Month},        {kClockDay, time.Day},
                                                       {kClockHour, time.Hour},          {kClockMinute, time.Minute},
                                                       {kClockSecond, time.Second}};
  // Holding the clock keeps it from advancing through half-written fields; the last write lets it
  // run again.
  WriteCmosRegister(kClockControl, control | kClockHeld);
  for (const auto& [index, value] : fields) WriteCmosRegister(index, ToDecimalDigits(value));
  WriteCmosRegister(kClockControl, control);
}

}  // namespace

EFI_STATUS GetTime(EFI_TIME* time, EFI_TIME_CAPABILITIES* capabilities) {
  if (time == nullptr) return EFI_INVALID_PARAMETER;
  const Exclusion exclusion;
  *time = TRY(ReadClockWhole());
  const Zone zone = ReadZone();
  time->TimeZone = zone.minutes;
  time->Daylight = zone.daylight;
  if (capabilities != nullptr) *capabilities = kCapabilities;
  return EFI_SUCCESS;
}

EFI_STATUS SetTime(const EFI_TIME* time) {
  if (time == nullptr) return EFI_INVALID_PARAMETER;
  const Zone zone{time->TimeZone, time->Daylight};
  if (!IsValidTime(*time) || !IsValidZone(zone)) return EFI_INVALID_PARAMETER;
  const Exclusion exclusion;
  // The variable is written only when the zone changes, and before the clock, so that a failure
  // here leaves the time as it was.
  if (zone != ReadZone() && !WriteOwnVariable(kZoneVariable, BytesOf(zone))) return EFI_DEVICE_ERROR;
  WriteClock(*time);
  return EFI_SUCCESS;
}

}  // namespace lumvo::firmware_core::runtime
