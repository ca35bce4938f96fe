// The real processor under the DXE core.
#pragma once

#include "firmware_core/dxe/platform.h"

namespace lumvo::firmware_core::image {

// Interrupts come from the interval timer. Time is read from the local APIC's timer, which only counts: it needs no
// calibration and no chipset, and loses nothing while interrupts are disabled.
class MachinePlatform final : public dxe::Platform {
 public:
  // With interrupts disabled: takes over the exceptions and starts both timers.
  void Start();

  void EnableInterrupts() override;
  void DisableInterrupts() override;
  uint64_t Now() override;
  void Stall(uint64_t duration) override;
  void WaitForInterrupt() override;
  void StopTimer() override;
  EFI_STATUS EnterImage(EFI_IMAGE_ENTRY_POINT entry, EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table,
                        dxe::ExitPoint*& exit_point) override;
  [[noreturn]] void LeaveImage(dxe::ExitPoint* exit_point, EFI_STATUS status) override;

 private:
  uint64_t counted_ = 0;
  uint32_t last_count_ = 0;
  bool ticking_ = false;
};

}  // namespace lumvo::firmware_core::image
