// The ACPI power-management timer: 24 bits that count at a fixed rate.
#pragma once

#include "base/result/result.h"

namespace lumvo::inline base {

class PmTimer {
 public:
  static constexpr uint64_t kTicksPerSecond = 3'579'545;
  static constexpr uint32_t kCounterMask = 0xFFFFFF;

  // EFI_UNSUPPORTED on a machine without one. The power-management block must be enabled.
  static Result<PmTimer> Locate();

  uint32_t Read() const;
  // Right for up to one turn of the counter, which takes 4.6 seconds.
  static constexpr uint32_t TicksBetween(uint32_t earlier, uint32_t later) { return (later - earlier) & kCounterMask; }

  void WaitTicks(uint64_t ticks) const;
  void StallMicroseconds(uint64_t microseconds) const;

 private:
  explicit PmTimer(uint16_t port) : port_(port) {}

  uint16_t port_;
};

}  // namespace lumvo::inline base
