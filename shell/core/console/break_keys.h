// Ctrl-C and Ctrl-S, watched for on the console input.
#pragma once

#include "base/containers/vector.h"
#include "uefi/protocol/simple_text_input.h"

namespace lumvo::shell::core {

// A control key arrives as its letter with a control bit, or as its bare code.
struct ControlKey {
  CHAR16 letter;
  CHAR16 code;

  bool Matches(const EFI_KEY_DATA& key) const;
};

inline constexpr ControlKey kBreakKey{u'c', 0x03};
inline constexpr ControlKey kHaltKey{u's', 0x13};

class BreakKeys {
 public:
  BreakKeys() = default;
  BreakKeys(const BreakKeys&) = delete;
  ~BreakKeys();

  // A console that cannot report such keys is no failure; the user is told.
  Result<void> RegisterBreakKeys(ControlKey key);

 private:
  EFI_HANDLE console_ = nullptr;
  Vector<void*> registrations_;
};

// After Ctrl-S, waits for any other key.
void WaitWhileOutputHalted();

}  // namespace lumvo::shell::core
