// Task priority levels, and the notifications that wait for the level to drop.
#pragma once

#include <algorithm>

#include "base/containers/list.h"
#include "uefi/boot_services.h"

namespace lumvo::firmware_core::dxe {

EFI_TPL CurrentTpl();
EFI_TPL RaiseTpl(EFI_TPL tpl);
void RestoreTpl(EFI_TPL tpl);

// Keeps out whatever runs at or below a level. The core's records are locked at TPL_NOTIFY, except those that the timer
// interrupt touches.
class [[nodiscard]] Lock {
 public:
  explicit Lock(EFI_TPL tpl = TPL_NOTIFY) : old_tpl_(RaiseTpl(std::max(tpl, CurrentTpl()))) {}
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  ~Lock() { RestoreTpl(old_tpl_); }

 private:
  EFI_TPL old_tpl_;
};

struct Notification : ListNode<Notification> {
  EFI_EVENT id = nullptr;
  EFI_TPL tpl = 0;
  EFI_EVENT_NOTIFY function = nullptr;
  void* context = nullptr;
};

// At TPL_HIGH_LEVEL. Does nothing if it is queued already.
void Queue(Notification& notification);

// From an interrupt: does the work at TPL_HIGH_LEVEL, then runs the notifications that outrank the interrupted code.
// Returns with interrupts disabled.
void RunInterrupt(void (*work)());

// From here on the interrupt flag is the operating system's.
void LeaveInterruptsDisabled();

}  // namespace lumvo::firmware_core::dxe
