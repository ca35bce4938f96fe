// A key source for a device that has to be asked: keys wait in a queue, and watchers hear of them as they arrive, also
// while nobody reads.
#pragma once

#include <optional>

#include "base/containers/vector.h"
#include "firmware_core/devices/console/key_source.h"

namespace lumvo::firmware_core::devices::console {

class PolledKeys : public KeySource {
 public:
  // Room for a long paste, so that a Ctrl-C behind it is still seen.
  static constexpr size_t kQueueLength = 4096;

 protected:
  ~PolledKeys() = default;

  // Prepares the tables and begins to ask the device.
  Result<void> StartPolling();

  // Moves keys from the device to Enqueue while there is room. What does not fit stays in the device.
  virtual void ReadDevice() = 0;

  size_t Room() const { return kQueueLength - count_; }
  void Enqueue(const EFI_KEY_DATA& key);

 private:
  struct Watcher {
    KeyWatch watch;
    std::optional<EFI_KEY_DATA> unreported;
  };

  bool HasKey() final;
  Result<EFI_KEY_DATA> TakeKey() final;
  void DiscardKeys() final;
  Result<void*> Watch(const EFI_KEY_DATA& key, EFI_KEY_NOTIFY_FUNCTION notify) final;
  Result<void> StopWatching(void* registration) final;

  std::optional<Watcher> TakeUnreported();
  void ReportToWatchers();

  Vector<EFI_KEY_DATA> queue_;  // A ring.
  size_t first_ = 0;
  size_t count_ = 0;
  Vector<Box<Watcher>> watchers_;
  Event report_;
  Event timer_;
};

}  // namespace lumvo::firmware_core::devices::console
