// The key queue and its notifications.
#include "firmware_core/devices/console/polled_keys.h"

#include "base/services/task_priority.h"

namespace lumvo::firmware_core::devices::console {

Result<void> PolledKeys::StartPolling() {
  constexpr uint64_t kPollingPeriod = Milliseconds(20);
  TRY(Prepare());
  queue_ = TRY(Vector<EFI_KEY_DATA>::ForOverwrite(kQueueLength));
  report_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&PolledKeys::ReportToWatchers>(*this)));
  timer_ =
      TRY(Event::CreateTimer(TimerPeriodic, kPollingPeriod, TPL_NOTIFY, Notify::Of<&PolledKeys::ReadDevice>(*this)));
  return {};
}

void PolledKeys::Enqueue(const EFI_KEY_DATA& key) {
  if (Room() != 0) queue_[(first_ + count_++) % kQueueLength] = key;
  for (const auto& watcher : watchers_) {
    if (!watcher->watch.Matches(key)) continue;
    watcher->unreported = key;
    report_.Signal();
  }
}

bool PolledKeys::HasKey() {
  if (count_ == 0) ReadDevice();
  return count_ != 0;
}

Result<EFI_KEY_DATA> PolledKeys::TakeKey() {
  if (!HasKey()) return EFI_NOT_READY;
  --count_;
  return queue_[std::exchange(first_, (first_ + 1) % kQueueLength)];
}

void PolledKeys::DiscardKeys() { count_ = 0; }

Result<void*> PolledKeys::Watch(const EFI_KEY_DATA& key, EFI_KEY_NOTIFY_FUNCTION notify) {
  const KeyWatch watch{key, notify};
  if (const auto* known = watchers_.FindIf([&](const auto& watcher) { return watcher->watch == watch; })) {
    return known->Get();
  }
  TRY(watchers_.Append(TRY(MakeBox<Watcher>(watch))));
  return watchers_.back().Get();
}

Result<void> PolledKeys::StopWatching(void* registration) {
  const size_t removed = watchers_.EraseIf([&](const auto& watcher) { return watcher.Get() == registration; });
  return removed != 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

std::optional<PolledKeys::Watcher> PolledKeys::TakeUnreported() {
  const RaisedTpl priority(TPL_NOTIFY);
  const auto* found = watchers_.FindIf([](const auto& watcher) { return watcher->unreported.has_value(); });
  if (found == nullptr) return std::nullopt;
  return Watcher{(*found)->watch, std::exchange((*found)->unreported, std::nullopt)};
}

// One at a time, since a watcher may register or unregister others.
void PolledKeys::ReportToWatchers() {
  while (auto watcher = TakeUnreported()) Ignore(watcher->watch.notify(&*watcher->unreported));
}

}  // namespace lumvo::firmware_core::devices::console
