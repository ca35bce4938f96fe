// Task priority levels. Only TPL_HIGH_LEVEL disables interrupts; below it the level is just a number that the timer
// interrupt looks at.
#include "firmware_core/dxe/priority.h"

#include "firmware_core/dxe/platform.h"

namespace lumvo::firmware_core::dxe {
namespace {

// The core is entered with interrupts disabled.
constinit volatile EFI_TPL current_tpl = TPL_HIGH_LEVEL;

// Highest level first, and within a level oldest first.
constinit List<Notification, Notification> queue;

// No queued notification is above this, which spares most restores a look at the queue with interrupts disabled.
constinit volatile EFI_TPL highest_queued_tpl = 0;

constinit bool owns_interrupt_flag = true;

void SetTpl(EFI_TPL tpl) {
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
  current_tpl = tpl;
  __atomic_signal_fence(__ATOMIC_SEQ_CST);
}

void LowerFromHighLevel(EFI_TPL tpl) {
  SetTpl(tpl);
  if (owns_interrupt_flag && tpl < TPL_HIGH_LEVEL) platform->EnableInterrupts();
}

// Begins and ends at TPL_HIGH_LEVEL.
void NotifyAbove(EFI_TPL tpl) {
  while (!queue.empty() && queue.First()->tpl > tpl) {
    const Notification& next = *queue.PopFront();
    // Once interrupts are enabled, the event may be closed at any moment.
    const EFI_EVENT_NOTIFY function = next.function;
    const EFI_EVENT event = next.id;
    void* const context = next.context;
    LowerFromHighLevel(next.tpl);
    function(event, context);
    RaiseTpl(TPL_HIGH_LEVEL);
  }
  highest_queued_tpl = queue.empty() ? 0 : queue.First()->tpl;
}

}  // namespace

EFI_TPL CurrentTpl() { return current_tpl; }

EFI_TPL RaiseTpl(EFI_TPL tpl) {
  const EFI_TPL old_tpl = current_tpl;
  if (tpl >= TPL_HIGH_LEVEL) platform->DisableInterrupts();
  if (tpl > old_tpl) SetTpl(tpl);
  return old_tpl;
}

void RestoreTpl(EFI_TPL tpl) {
  if (tpl >= TPL_HIGH_LEVEL) return;
  if (current_tpl < TPL_HIGH_LEVEL) {
    SetTpl(tpl);
    if (highest_queued_tpl <= tpl) return;
    RaiseTpl(TPL_HIGH_LEVEL);
  }
  NotifyAbove(tpl);
  LowerFromHighLevel(tpl);
}

void Queue(Notification& notification) {
  if (notification.IsLinked()) return;
  queue.InsertBefore(queue.FindIf([&](const Notification& other) { return other.tpl < notification.tpl; }),
                     notification);
  highest_queued_tpl = queue.First()->tpl;
}

void RunInterrupt(void (*work)()) {
  const EFI_TPL interrupted_tpl = current_tpl;
  if (interrupted_tpl >= TPL_HIGH_LEVEL) return;
  SetTpl(TPL_HIGH_LEVEL);
  work();
  NotifyAbove(interrupted_tpl);
  // Not RestoreTpl: an interrupt between that and this one's return could nest at the same level without end.
  SetTpl(interrupted_tpl);
}

void LeaveInterruptsDisabled() {
  owns_interrupt_flag = false;
  platform->DisableInterrupts();
}

}  // namespace lumvo::firmware_core::dxe
