// Parses Key#### variables, and follows the keys typed while the machine starts against each one's sequence.
#include "firmware_core/boot/hot_key.h"

#include "base/memory/byte_reader.h"
#include "base/memory/crc32.h"
#include "boot/global_variables.h"
#include "boot/load_option.h"

namespace lumvo::firmware_core::boot {
namespace {

using namespace lumvo::boot;

constexpr struct {
  uint32_t modifier;
  uint32_t shift_states;
} kModifiers[] = {
    {EFI_KEY_OPTION_SHIFT, EFI_LEFT_SHIFT_PRESSED | EFI_RIGHT_SHIFT_PRESSED},
    {EFI_KEY_OPTION_CONTROL, EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED},
    {EFI_KEY_OPTION_ALT, EFI_LEFT_ALT_PRESSED | EFI_RIGHT_ALT_PRESSED},
    {EFI_KEY_OPTION_LOGO, EFI_LEFT_LOGO_PRESSED | EFI_RIGHT_LOGO_PRESSED},
    {EFI_KEY_OPTION_MENU, EFI_MENU_KEY_PRESSED},
    {EFI_KEY_OPTION_SYS_REQ, EFI_SYS_REQ_PRESSED},
};

uint32_t ModifiersOf(const EFI_KEY_STATE& state) {
  uint32_t held = 0;
  for (const auto& [modifier, shift_states] : kModifiers) {
    if ((state.KeyShiftState & EFI_SHIFT_STATE_VALID) != 0 && (state.KeyShiftState & shift_states) != 0)
      held |= modifier;
  }
  return held;
}

constexpr bool IsLetter(CHAR16 c) { return WideCharUpper(c) >= u'A' && WideCharUpper(c) <= u'Z'; }
constexpr CHAR16 OtherCase(CHAR16 letter) { return letter ^ (u'a' - u'A'); }

}  // namespace

Result<HotKey> HotKey::Parse(Bytes variable) {
  ByteReader reader(variable);
  const auto option = TRY(reader.Read<EFI_KEY_OPTION>());
  HotKey hot_key;
  for (const auto& row : kModifiers) hot_key.modifiers_ |= option.KeyData & row.modifier;
  hot_key.option_crc_ = option.BootOptionCrc;
  hot_key.boot_option_ = option.BootOption;
  hot_key.key_count_ = option.KeyData >> EFI_KEY_OPTION_KEY_COUNT_SHIFT;
  if (hot_key.key_count_ == 0 || (option.KeyData & EFI_KEY_OPTION_REVISION_MASK) != 0) return EFI_INVALID_PARAMETER;
  for (EFI_INPUT_KEY& key : std::span(hot_key.keys_).first(hot_key.key_count_)) key = TRY(reader.Read<EFI_INPUT_KEY>());
  return hot_key;
}

Result<Vector<HotKey>> HotKey::ReadAll() {
  Vector<HotKey> hot_keys;
  const auto variables = TRY(ListVariables(&EFI_GLOBAL_VARIABLE));
  for (const VariableName& variable : variables) {
    if (!ParseNumberedName(variable.name.View(), u"Key")) continue;
    const auto hot_key = Parse(ReadGlobalVariableToPool(variable.name).value_or(Buffer()));
    if (!hot_key) continue;
    const auto option = ReadGlobalVariableToPool(NameOfLoadOption(LoadOptionKind::kBoot, hot_key->boot_option_));
    if (option && Crc32(*option) == hot_key->option_crc_) TRY(hot_keys.Append(*hot_key));
  }
  return hot_keys;
}

Result<Vector<EFI_INPUT_KEY>> HotKey::KeysToWatch() const {
  Vector<EFI_INPUT_KEY> watched;
  for (const EFI_INPUT_KEY key : std::span(keys_).first(key_count_)) {
    TRY(watched.Append(key));
    if (modifiers_ != 0 && IsLetter(key.UnicodeChar)) TRY(watched.Append({SCAN_NULL, OtherCase(key.UnicodeChar)}));
  }
  return watched;
}

// With a modifier held, a letter stands for its key, in either case.
bool HotKey::Matches(const EFI_KEY_DATA& stroke, size_t index) const {
  const EFI_INPUT_KEY wanted = keys_[index];
  const CHAR16 typed = stroke.Key.UnicodeChar;
  const uint32_t held = ModifiersOf(stroke.KeyState);
  if (modifiers_ == 0 || !IsLetter(wanted.UnicodeChar)) return stroke.Key == wanted && held == modifiers_;

  // A console turns Shift and a letter into a capital, and need not report more.
  const uint32_t implied = typed == WideCharUpper(typed) ? modifiers_ & EFI_KEY_OPTION_SHIFT : 0;
  return WideCharUpper(typed) == WideCharUpper(wanted.UnicodeChar) && (held | implied) == modifiers_;
}

bool HotKey::Hear(const EFI_KEY_DATA& stroke) {
  if (!Matches(stroke, heard_)) heard_ = 0;
  if (!Matches(stroke, heard_)) return false;
  heard_ = (heard_ + 1) % key_count_;
  return heard_ == 0;
}

}  // namespace lumvo::firmware_core::boot
