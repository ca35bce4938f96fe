// The little that the DXE core needs of the processor. All else in this folder runs unchanged in a hosted test.
#pragma once

#include "base/services/event.h"

namespace lumvo::firmware_core::dxe {

// How often the platform calls HandleTimerInterrupt.
inline constexpr uint64_t kTimerPeriod = Milliseconds(10);

// The platform's note of where a running image was entered.
struct ExitPoint;

// Time is counted as SetTimer counts it.
class Platform {
 public:
  virtual void EnableInterrupts() = 0;
  virtual void DisableInterrupts() = 0;

  virtual uint64_t Now() = 0;

  // Timer interrupts go on during both, if they are enabled.
  virtual void Stall(uint64_t duration) = 0;
  virtual void WaitForInterrupt() = 0;

  // The operating system takes over.
  virtual void StopTimer() = 0;

  // Sets the exit point, calls the entry and gives what that returns, or what is passed to LeaveImage.
  virtual EFI_STATUS EnterImage(EFI_IMAGE_ENTRY_POINT entry, EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table,
                                ExitPoint*& exit_point) = 0;
  [[noreturn]] virtual void LeaveImage(ExitPoint* exit_point, EFI_STATUS status) = 0;

 protected:
  ~Platform() = default;
};

// Set once, by StartServices.
inline constinit Platform* platform = nullptr;

}  // namespace lumvo::firmware_core::dxe
