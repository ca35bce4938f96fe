// The real-time clock, reset and power-off of a hosted machine.
#include "tests/support/hosted/fake_chipset.h"

#include <ctime>

#include "base/machine/cmos.h"
#include "firmware_core/runtime/clock_registers.h"
#include "firmware_core/runtime/reset.h"
#include "tests/support/hosted/processor.h"

namespace lumvo::tests {
namespace {

using namespace runtime;

constexpr int kFirstYear = 1900;

void StoreTime(std::array<uint8_t, 128>& cmos, const std::tm& time) {
  const int year = kFirstYear + time.tm_year;
  const std::pair<ClockRegister, int> fields[] = {{kClockCentury, year / 100},    {kClockYear, year % 100},
                                                  {kClockMonth, time.tm_mon + 1}, {kClockDay, time.tm_mday},
                                                  {kClockHour, time.tm_hour},     {kClockMinute, time.tm_min},
                                                  {kClockSecond, time.tm_sec}};
  for (const auto& [index, value] : fields) cmos[index] = ToDecimalDigits(value);
}

}  // namespace

FakeChipset::FakeChipset(std::function<uint64_t()> seconds_passed) : seconds_passed_(std::move(seconds_passed)) {
  cmos_[kClockControl] = kClock24Hours;
  StoreTime(cmos_, {.tm_sec = 9, .tm_min = 8, .tm_hour = 7, .tm_mday = 6, .tm_mon = 4, .tm_year = 2024 - kFirstYear});
}

uint32_t FakeChipset::In(uint16_t port, size_t width) {
  return port == kCmosDataPort ? cmos_[cmos_index_] : FakeHardware::In(port, width);
}

void FakeChipset::Out(uint16_t port, size_t /*width*/, uint32_t value) {
  if (port == kCmosIndexPort) {
    CatchUp();
    cmos_index_ = value % cmos_.size();
  } else if (port == kCmosDataPort) {
    cmos_[cmos_index_] = static_cast<uint8_t>(value);
  } else if (port == kResetControlPort) {
    reset_request = value == kWarmResetCommand ? EfiResetWarm : EfiResetCold;
    throw MachineStopped();
  } else if (port == kPowerManagementBlock + kPowerControlOffset && value == kPowerOffCommand) {
    reset_request = EfiResetShutdown;
    throw MachineStopped();
  }
}

void FakeChipset::CatchUp() {
  const uint64_t before = std::exchange(seconds_counted_, seconds_passed_());
  if (before == seconds_counted_ || (cmos_[kClockControl] & kClockHeld) != 0) return;
  const auto field = [this](ClockRegister index) { return int{FromDecimalDigits(cmos_[index])}; };
  std::tm time{.tm_sec = field(kClockSecond) + static_cast<int>(seconds_counted_ - before),
               .tm_min = field(kClockMinute),
               .tm_hour = field(kClockHour),
               .tm_mday = field(kClockDay),
               .tm_mon = field(kClockMonth) - 1,
               .tm_year = field(kClockCentury) * 100 + field(kClockYear) - kFirstYear};
  timegm(&time);  // Carries the seconds over.
  StoreTime(cmos_, time);
}

}  // namespace lumvo::tests
