// The registers of the real-time clock.
#pragma once

#include <cstdint>

namespace lumvo::firmware_core::runtime {

enum ClockRegister : uint8_t {
  kClockSecond = 0x00,
  kClockMinute = 0x02,
  kClockHour = 0x04,
  kClockDay = 0x07,
  kClockMonth = 0x08,
  kClockYear = 0x09,
  kClockControl = 0x0B,
  kClockCentury = 0x32,
};

// Bits of kClockControl.
inline constexpr uint8_t kClock24Hours = 0x02;
inline constexpr uint8_t kClockBinary = 0x04;  // Otherwise a decimal digit in each half of a byte.
inline constexpr uint8_t kClockHeld = 0x80;

// A bit of kClockHour, on a clock of 12 hours.
inline constexpr uint8_t kClockAfternoon = 0x80;

constexpr uint8_t FromDecimalDigits(uint8_t digits) {
  return static_cast<uint8_t>((digits >> 4) * 10 + (digits & 0xF));
}
constexpr uint8_t ToDecimalDigits(unsigned value) { return static_cast<uint8_t>(value / 10 << 4 | value % 10); }

}  // namespace lumvo::firmware_core::runtime
