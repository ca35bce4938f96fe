// Events through the boot services.
#include "base/services/event.h"

namespace lumvo::inline base {

Result<Event> Event::Create(uint32_t type, EFI_TPL level, Notify notify) {
  Event event;
  TRY(BootServices().CreateEvent(type, level, notify.function, notify.context, &event.event_));
  return event;
}

Result<Event> Event::CreateInGroup(const EFI_GUID& group, EFI_TPL level, Notify notify) {
  Event event;
  TRY(BootServices().CreateEventEx(EVT_NOTIFY_SIGNAL, level, notify.function, notify.context, &group, &event.event_));
  return event;
}

Result<Event> Event::CreateTimer(EFI_TIMER_DELAY kind, uint64_t delay, EFI_TPL level, Notify notify) {
  Event timer = TRY(Create(EVT_TIMER | (notify.function == nullptr ? 0 : EVT_NOTIFY_SIGNAL), level, notify));
  TRY(timer.SetTimer(kind, delay));
  return timer;
}

Result<void> Event::SetTimer(EFI_TIMER_DELAY kind, uint64_t delay) const {
  return BootServices().SetTimer(event_, kind, delay);
}

void Event::Signal() const { Ignore(BootServices().SignalEvent(event_)); }

bool Event::Check() const { return BootServices().CheckEvent(event_) == EFI_SUCCESS; }

void Event::Close() {
  if (event_ != nullptr) Ignore(BootServices().CloseEvent(Release()));
}

Result<size_t> WaitForAny(std::initializer_list<EFI_EVENT> events) {
  size_t index = 0;
  TRY(BootServices().WaitForEvent(events.size(), events.begin(), &index));
  return index;
}

Result<void> SignalEventGroup(const EFI_GUID& group) {
  const Event member = TRY(Event::CreateInGroup(group, TPL_CALLBACK, {.function = [](EFI_EVENT, void*) {}}));
  member.Signal();
  return {};
}

Result<Event> CreateProtocolArrivalEvent(const EFI_GUID& protocol, Notify notify, void*& registration) {
  Event event = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, notify));
  TRY(BootServices().RegisterProtocolNotify(&protocol, event.Get(), &registration));
  event.Signal();
  return event;
}

}  // namespace lumvo::inline base
