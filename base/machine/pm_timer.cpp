// Delays of any length on a counter that wraps.
#include "base/machine/pm_timer.h"

#include "base/machine/chipset.h"
#include "base/machine/io.h"

namespace lumvo::inline base {
namespace {

constexpr uint16_t kTimerOffset = 8;
constexpr uint64_t kMicrosecondsPerSecond = 1'000'000;

}  // namespace

Result<PmTimer> PmTimer::Locate() { return PmTimer(TRY(LocatePmIoBlock()) + kTimerOffset); }

uint32_t PmTimer::Read() const { return ReadPort32(port_) & kCounterMask; }

// The tick under way at the start does not count, so the wait is never too short.
void PmTimer::WaitTicks(uint64_t ticks) const {
  uint32_t last = Read();
  for (uint64_t waited = 0; waited <= ticks;) {
    const uint32_t now = Read();
    waited += TicksBetween(std::exchange(last, now), now);
  }
}

void PmTimer::StallMicroseconds(uint64_t microseconds) const {
  WaitTicks(microseconds / kMicrosecondsPerSecond * kTicksPerSecond +
            microseconds % kMicrosecondsPerSecond * kTicksPerSecond / kMicrosecondsPerSecond);
}

}  // namespace lumvo::inline base
