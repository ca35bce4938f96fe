// Both text input protocols over a source of keys: what a terminal, a keyboard and the system console have in common.
#pragma once

#include "base/services/adapter.h"
#include "base/services/event.h"
#include "uefi/protocol/simple_text_input.h"

namespace lumvo::firmware_core::devices::console {

// Through the extended protocol a control key is its letter with a Ctrl bit; through the plain one, its bare code.
// Every virtual method is called at TPL_NOTIFY.
class KeySource : public Implements<KeySource, EFI_SIMPLE_TEXT_INPUT_PROTOCOL, EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "KEYS"_signature;

 protected:
  constexpr KeySource() : Implements({}, {}) {}
  ~KeySource() = default;

  // Makes the two tables ready to be installed.
  Result<void> Prepare();

  virtual bool HasKey() = 0;
  virtual Result<EFI_KEY_DATA> TakeKey() = 0;
  virtual void DiscardKeys() = 0;
  virtual Result<void> SetToggleState(EFI_KEY_TOGGLE_STATE state) = 0;
  virtual Result<void*> Watch(const EFI_KEY_DATA& key, EFI_KEY_NOTIFY_FUNCTION notify) = 0;
  virtual Result<void> StopWatching(void* registration) = 0;

 private:
  void Poll();
  Result<void> Reset(bool extended_verification);
  Result<void> ReadKeyStroke(EFI_INPUT_KEY& key);
  Result<void> ReadKeyStrokeEx(EFI_KEY_DATA& key);
  Result<void> SetState(const EFI_KEY_TOGGLE_STATE& state);
  Result<void> RegisterKeyNotify(const EFI_KEY_DATA& key, EFI_KEY_NOTIFY_FUNCTION notify, void*& registration);
  Result<void> UnregisterKeyNotify(void* registration);

  Event key_waiting_;
};

// A function that wants to hear of a key.
struct KeyWatch {
  // A state of 0 in the watched key stands for any.
  bool Matches(const EFI_KEY_DATA& pressed) const;
  bool operator==(const KeyWatch& other) const;

  EFI_KEY_DATA key;
  EFI_KEY_NOTIFY_FUNCTION notify;
};

}  // namespace lumvo::firmware_core::devices::console
