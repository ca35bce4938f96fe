// Turns the break keys into a break request and an output halt.
#include "shell/core/console/break_keys.h"

#include "base/services/event.h"
#include "base/services/protocol.h"
#include "shell/core/console/core.texts.h"
#include "shell/lib/break.h"
#include "shell/lib/print.h"

namespace lumvo::shell::core {
namespace {

using ExtendedInput = EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL;

constexpr uint32_t kControlStates[] = {EFI_SHIFT_STATE_VALID | EFI_LEFT_CONTROL_PRESSED,
                                       EFI_SHIFT_STATE_VALID | EFI_RIGHT_CONTROL_PRESSED};

EFI_STATUS BreakKeyNotify(EFI_KEY_DATA* key) {
  if (AreBreakKeysSuspended()) return EFI_SUCCESS;
  if (kBreakKey.Matches(*key)) RequestBreak();
  if (kHaltKey.Matches(*key)) HaltOutput();
  return EFI_SUCCESS;
}

Result<EFI_KEY_DATA> WaitForExtendedKey() {
  ExtendedInput* input = TRY(ProtocolOn<ExtendedInput>(SystemTable().ConsoleInHandle));
  TRY(WaitForAny({input->WaitForKeyEx}));
  EFI_KEY_DATA key{};
  TRY(input->ReadKeyStrokeEx(input, &key));
  return key;
}

}  // namespace

bool ControlKey::Matches(const EFI_KEY_DATA& key) const {
  return key.Key.UnicodeChar == code ||
         (key.Key.UnicodeChar == letter && std::ranges::contains(kControlStates, key.KeyState.KeyShiftState));
}

Result<void> BreakKeys::RegisterBreakKeys(ControlKey key) {
  const Result<ExtendedInput*> input = ProtocolOn<ExtendedInput>(SystemTable().ConsoleInHandle);
  if (!input) return Fail(EFI_SUCCESS, kNoExtendedInput);
  console_ = SystemTable().ConsoleInHandle;
  for (const CHAR16 character : {key.letter, key.code}) {
    for (const uint32_t shift_state : kControlStates) {
      const EFI_KEY_DATA data{{SCAN_NULL, character}, {shift_state, 0}};
      TRY(registrations_.Append(nullptr));
      TRY((*input)->RegisterKeyNotify(*input, &data, BreakKeyNotify, &registrations_.back()));
    }
  }
  return {};
}

BreakKeys::~BreakKeys() {
  const Result<ExtendedInput*> input = ProtocolOn<ExtendedInput>(console_);
  if (!input) return;
  for (void* registration : registrations_) Ignore((*input)->UnregisterKeyNotify(*input, registration));
}

void WaitWhileOutputHalted() {
  while (TakeOutputHalt()) {
    const Result<EFI_KEY_DATA> key = WaitForExtendedKey();
    if (key && kHaltKey.Matches(*key)) HaltOutput();
  }
}

}  // namespace lumvo::shell::core
