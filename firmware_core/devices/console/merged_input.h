// The system table's console input: the keys of every input device.
#pragma once

#include "base/containers/vector.h"
#include "firmware_core/devices/console/key_source.h"

namespace lumvo::firmware_core::devices::console {

// Key notifications are kept here, so they outlive a device and reach the next one.
class MergedInput final : public KeySource {
 public:
  using Device = EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL;
  using KeySource::Prepare;

  Result<void> Add(Device& device);
  void Remove(Device& device);

 private:
  struct Registration {
    const KeyWatch* watch;
    Device* device;
    void* token;
  };

  bool HasKey() override;
  Result<EFI_KEY_DATA> TakeKey() override;
  void DiscardKeys() override;
  Result<void> SetToggleState(EFI_KEY_TOGGLE_STATE state) override;
  Result<void*> Watch(const EFI_KEY_DATA& key, EFI_KEY_NOTIFY_FUNCTION notify) override;
  Result<void> StopWatching(void* registration) override;

  Result<void> Register(const KeyWatch& watch, Device& device);
  void UnregisterIf(auto test);

  Vector<Device*> devices_;
  Vector<Box<KeyWatch>> watches_;
  Vector<Registration> registrations_;
  Vector<EFI_KEY_DATA> taken_keys_;  // Taken to look at, or typed ahead on a device that has gone since.
};

}  // namespace lumvo::firmware_core::devices::console
