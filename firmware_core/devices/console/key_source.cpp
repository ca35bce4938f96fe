// The text input protocols' members.
#include "firmware_core/devices/console/key_source.h"

#include "base/services/task_priority.h"

namespace lumvo::firmware_core::devices::console {
namespace {

EFI_INPUT_KEY WithoutShiftState(const EFI_KEY_DATA& key) {
  const bool control = (key.KeyState.KeyShiftState & (EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED)) != 0;
  const CHAR16 letter = WideCharUpper(key.Key.UnicodeChar);
  if (!control || letter < u'A' || letter > u'Z') return key.Key;
  return {SCAN_NULL, static_cast<CHAR16>(letter - u'A' + 1)};
}

}  // namespace

Result<void> KeySource::Prepare() {
  key_waiting_ = TRY(Event::Create(EVT_NOTIFY_WAIT, TPL_NOTIFY, Notify::Of<&KeySource::Poll>(*this)));
  *Interface() = {
      .Reset = Method<&KeySource::Reset>,
      .ReadKeyStroke = Method<&KeySource::ReadKeyStroke>,
      .WaitForKey = key_waiting_.Get(),
  };
  *Interface<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL>() = {
      .Reset = Method<&KeySource::Reset>,
      .ReadKeyStrokeEx = Method<&KeySource::ReadKeyStrokeEx>,
      .WaitForKeyEx = key_waiting_.Get(),
      .SetState = Method<&KeySource::SetState>,
      .RegisterKeyNotify = Method<&KeySource::RegisterKeyNotify>,
      .UnregisterKeyNotify = Method<&KeySource::UnregisterKeyNotify>,
  };
  return {};
}

void KeySource::Poll() {
  if (HasKey()) key_waiting_.Signal();
}

Result<void> KeySource::Reset(bool /*extended_verification*/) {
  const RaisedTpl priority(TPL_NOTIFY);
  DiscardKeys();
  return {};
}

Result<void> KeySource::ReadKeyStroke(EFI_INPUT_KEY& key) {
  const RaisedTpl priority(TPL_NOTIFY);
  key = WithoutShiftState(TRY(TakeKey()));
  return {};
}

Result<void> KeySource::ReadKeyStrokeEx(EFI_KEY_DATA& key) {
  const RaisedTpl priority(TPL_NOTIFY);
  key = {};
  key = TRY(TakeKey());
  return {};
}

Result<void> KeySource::SetState(const EFI_KEY_TOGGLE_STATE& state) {
  if ((state & EFI_TOGGLE_STATE_VALID) == 0) return EFI_UNSUPPORTED;
  const RaisedTpl priority(TPL_NOTIFY);
  return SetToggleState(state);
}

Result<void> KeySource::RegisterKeyNotify(const EFI_KEY_DATA& key, EFI_KEY_NOTIFY_FUNCTION notify,
                                          void*& registration) {
  if (notify == nullptr) return EFI_INVALID_PARAMETER;
  const RaisedTpl priority(TPL_NOTIFY);
  registration = TRY(Watch(key, notify));
  return {};
}

Result<void> KeySource::UnregisterKeyNotify(void* registration) {
  const RaisedTpl priority(TPL_NOTIFY);
  return StopWatching(registration);
}

bool KeyWatch::Matches(const EFI_KEY_DATA& pressed) const {
  const auto fits = [](uint32_t watched, uint32_t actual) { return watched == 0 || watched == actual; };
  return key.Key == pressed.Key && fits(key.KeyState.KeyShiftState, pressed.KeyState.KeyShiftState) &&
         fits(key.KeyState.KeyToggleState, pressed.KeyState.KeyToggleState);
}

bool KeyWatch::operator==(const KeyWatch& other) const {
  return notify == other.notify && Matches(other.key) && other.Matches(key);
}

}  // namespace lumvo::firmware_core::devices::console
