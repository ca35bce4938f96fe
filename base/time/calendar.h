// What makes an EFI_TIME a real moment.
#pragma once

#include "uefi/types.h"

namespace lumvo::inline base {

constexpr bool IsLeapYear(unsigned year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// Months count from 1.
constexpr unsigned DaysInMonth(unsigned year, unsigned month) {
  if (month == 2) return IsLeapYear(year) ? 29 : 28;
  return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
}

// Leaves the time zone and the daylight flags to the caller.
constexpr bool IsValidTime(const EFI_TIME& time) {
  return time.Year >= 1900 && time.Year <= 9999 && time.Month >= 1 && time.Month <= 12 && time.Day >= 1 &&
         time.Day <= DaysInMonth(time.Year, time.Month) && time.Hour < 24 && time.Minute < 60 && time.Second < 60 &&
         time.Nanosecond < 1'000'000'000;
}

}  // namespace lumvo::inline base
