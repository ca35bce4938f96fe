// The wait for a manual address: the item's notification sets a flag, which is polled until the timer fires.
#include "shell/commands/network/address_wait.h"

#include "base/net/layer_utilities.h"

namespace lumvo::shell::commands::network {

Result<AddressWait> AddressWait::Create() {
  AddressWait wait;
  wait.timer_ = TRY(Event::Create(EVT_TIMER));
  wait.taken_ = TRY(MakeBox<bool>(false));
  wait.changed_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, {SetFlagOnEvent, wait.taken_.Get()}));
  return wait;
}

EFI_STATUS AddressWait::WaitForChange(uint64_t wait) const {
  if (!timer_.SetTimer(TimerRelative, wait)) return EFI_NOT_READY;
  const auto taken = [this] { return *static_cast<const volatile bool*>(taken_.Get()); };
  while (!timer_.Check()) {
    if (taken()) return EFI_SUCCESS;
  }
  // The change may have come with the timer's end.
  return taken() ? EFI_SUCCESS : EFI_NOT_READY;
}

}  // namespace lumvo::shell::commands::network
