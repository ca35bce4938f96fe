// The ports of a hosted machine: the real-time clock, reset and power-off.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include "tests/support/platform/fake_hardware.h"
#include "uefi/runtime_services.h"

namespace lumvo::tests {

class FakeChipset : public FakeHardware {
 public:
  static constexpr uint16_t kPowerManagementBlock = 0x600;

  // The clock begins at 2024-05-06 07:08:09, and goes by the seconds that it is told have passed.
  explicit FakeChipset(std::function<uint64_t()> seconds_passed);

  uint32_t In(uint16_t port, size_t width) override;
  void Out(uint16_t port, size_t width, uint32_t value) override;

  std::optional<EFI_RESET_TYPE> reset_request;

 private:
  void CatchUp();

  std::function<uint64_t()> seconds_passed_;
  uint64_t seconds_counted_ = 0;
  std::array<uint8_t, 128> cmos_{};
  uint8_t cmos_index_ = 0;
};

}  // namespace lumvo::tests
