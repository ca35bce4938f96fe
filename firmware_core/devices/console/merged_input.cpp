// Reading from whichever device has a key.
#include "firmware_core/devices/console/merged_input.h"

#include <utility>

#include "base/services/task_priority.h"
#include "firmware_core/devices/console/polled_keys.h"

namespace lumvo::firmware_core::devices::console {
namespace {

Result<EFI_KEY_DATA> ReadFrom(MergedInput::Device& device) {
  EFI_KEY_DATA key{};
  TRY(device.ReadKeyStrokeEx(&device, &key));
  return key;
}

}  // namespace

Result<void> MergedInput::Register(const KeyWatch& watch, Device& device) {
  TRY(registrations_.Append({.watch = &watch, .device = &device}));
  const EFI_STATUS status = device.RegisterKeyNotify(&device, &watch.key, watch.notify, &registrations_.back().token);
  if (EFI_ERROR(status)) registrations_.PopBack();
  return status;
}

void MergedInput::UnregisterIf(auto test) {
  for (const Registration& entry : registrations_) {
    if (test(entry)) Ignore(entry.device->UnregisterKeyNotify(entry.device, entry.token));
  }
  registrations_.EraseIf(test);
}

// A device polls from the moment it starts, so it may have read keys before it joins, and reported none of them to
// the watches. Those are taken before the watches are registered, when the device cannot read more, so that each key
// is reported once: by this console, or by the device afterwards.
Result<void> MergedInput::Add(Device& device) {
  Vector<std::pair<EFI_KEY_NOTIFY_FUNCTION, EFI_KEY_DATA>> unreported;
  {
    const RaisedTpl priority(TPL_NOTIFY);
    TRY(taken_keys_.Reserve(1));  // Reading a key then needs no memory.
    TRY(devices_.Append(&device));
    for (size_t count = 0; count < PolledKeys::kQueueLength; ++count) {
      const auto key = ReadFrom(device);
      if (!key || !taken_keys_.Append(*key)) break;
      for (const auto& watch : watches_) {
        if (watch->Matches(*key)) Ignore(unreported.Append({watch->notify, *key}));
      }
    }
    // A device without hot keys is better than none.
    for (const auto& watch : watches_) Ignore(Register(*watch, device));
  }
  for (auto& [notify, key] : unreported) Ignore(notify(&key));
  return {};
}

void MergedInput::Remove(Device& device) {
  const RaisedTpl priority(TPL_NOTIFY);
  if (devices_.EraseIf([&](const Device* known) { return known == &device; }) == 0) return;
  UnregisterIf([&](const Registration& entry) { return entry.device == &device; });
  for (size_t count = 0; count < PolledKeys::kQueueLength; ++count) {
    const auto key = ReadFrom(device);
    if (!key || !taken_keys_.Append(*key)) break;
  }
}

// Looking takes the key, because a device's event cannot be checked at this priority.
bool MergedInput::HasKey() {
  for (Device* device : devices_) {
    if (!taken_keys_.empty()) break;
    if (const auto key = ReadFrom(*device)) Ignore(taken_keys_.Append(*key));
  }
  return !taken_keys_.empty();
}

Result<EFI_KEY_DATA> MergedInput::TakeKey() {
  if (!HasKey()) return EFI_NOT_READY;
  const EFI_KEY_DATA key = taken_keys_.front();
  taken_keys_.Erase(0);
  return key;
}

void MergedInput::DiscardKeys() {
  taken_keys_.Clear();
  for (Device* device : devices_) Ignore(device->Reset(device, false));
}

Result<void> MergedInput::SetToggleState(EFI_KEY_TOGGLE_STATE state) {
  EFI_STATUS status = EFI_UNSUPPORTED;
  for (Device* device : devices_) {
    if (!EFI_ERROR(device->SetState(device, &state))) status = EFI_SUCCESS;
  }
  return status;
}

Result<void*> MergedInput::Watch(const EFI_KEY_DATA& key, EFI_KEY_NOTIFY_FUNCTION notify) {
  const KeyWatch wanted{key, notify};
  if (const auto* known = watches_.FindIf([&](const auto& watch) { return *watch == wanted; })) return known->Get();
  TRY(watches_.Append(TRY(MakeBox<KeyWatch>(wanted))));
  KeyWatch* watch = watches_.back().Get();
  for (Device* device : devices_) {
    if (Register(*watch, *device).Status() != EFI_OUT_OF_RESOURCES) continue;
    Ignore(StopWatching(watch));
    return EFI_OUT_OF_RESOURCES;
  }
  return watch;
}

Result<void> MergedInput::StopWatching(void* registration) {
  UnregisterIf([&](const Registration& entry) { return entry.watch == registration; });
  const size_t removed = watches_.EraseIf([&](const auto& watch) { return watch.Get() == registration; });
  return removed != 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
}

}  // namespace lumvo::firmware_core::devices::console
