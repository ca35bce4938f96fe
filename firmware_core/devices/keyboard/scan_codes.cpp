// The keyboard's layout.
#include "firmware_core/devices/keyboard/scan_codes.h"

#include <algorithm>

#include "base/text/text.h"

namespace lumvo::firmware_core::devices::keyboard {
namespace {

using namespace std::string_view_literals;

constexpr uint8_t kReleased = 0x80;
constexpr uint8_t kExtendedPrefix = 0xE0;
constexpr uint8_t kPausePrefix = 0xE1;  // Two more codes follow it.
constexpr uint32_t kShiftKeys = EFI_LEFT_SHIFT_PRESSED | EFI_RIGHT_SHIFT_PRESSED;

// By code, from 0.
constexpr AsciiText kPlain =
    "\0\0"
    "1234567890-=\b\tqwertyuiop[]\r\0asdfghjkl;'`\0\\zxcvbnm,./\0*\0 "sv;
constexpr AsciiText kShifted = "\0\0!@#$%^&*()_+\b\tQWERTYUIOP{}\r\0ASDFGHJKL:\"~\0|ZXCVBNM<>?\0*\0 "sv;

constexpr uint8_t kEscapeKey = 0x01;
constexpr uint8_t kF1Key = 0x3B, kF10Key = 0x44, kF11Key = 0x57, kF12Key = 0x58;

// The keypad's codes are also those of the editing keys, behind the prefix.
constexpr uint8_t kFirstKeypadKey = 0x47;
constexpr AsciiText kKeypadCharacters = "789-456+1230.";
constexpr uint16_t kKeypadScanCodes[] = {SCAN_HOME,      SCAN_UP,     SCAN_PAGE_UP, SCAN_NULL, SCAN_LEFT,
                                         SCAN_NULL,      SCAN_RIGHT,  SCAN_NULL,    SCAN_END,  SCAN_DOWN,
                                         SCAN_PAGE_DOWN, SCAN_INSERT, SCAN_DELETE};

struct Modifier {
  uint8_t code;
  uint32_t plain;
  uint32_t extended;
  EFI_KEY_TOGGLE_STATE toggle = 0;
};

constexpr Modifier kModifiers[] = {
    {0x1D, EFI_LEFT_CONTROL_PRESSED, EFI_RIGHT_CONTROL_PRESSED},
    {0x2A, EFI_LEFT_SHIFT_PRESSED, 0},
    {0x36, EFI_RIGHT_SHIFT_PRESSED, 0},
    {0x38, EFI_LEFT_ALT_PRESSED, EFI_RIGHT_ALT_PRESSED},
    {0x5B, 0, EFI_LEFT_LOGO_PRESSED},
    {0x5C, 0, EFI_RIGHT_LOGO_PRESSED},
    {0x3A, 0, 0, EFI_CAPS_LOCK_ACTIVE},
    {0x45, 0, 0, EFI_NUM_LOCK_ACTIVE},
    {0x46, 0, 0, EFI_SCROLL_LOCK_ACTIVE},
};

constexpr EFI_INPUT_KEY Scan(int code) { return {static_cast<uint16_t>(code), CHAR_NULL}; }
constexpr EFI_INPUT_KEY Character(char c) { return {SCAN_NULL, static_cast<CHAR16>(c)}; }

}  // namespace

std::optional<EFI_KEY_DATA> ScanCodeDecoder::Feed(uint8_t code) {
  const bool extended = std::exchange(extended_, code == kExtendedPrefix);
  if (code == kPausePrefix) codes_to_skip_ = 3;
  if (codes_to_skip_ != 0) {
    --codes_to_skip_;
    return std::nullopt;
  }

  const bool pressed = (code & kReleased) == 0;
  if (const auto* key = std::ranges::find(kModifiers, code & ~kReleased, &Modifier::code);
      key != std::end(kModifiers)) {
    const uint32_t bit = extended ? key->extended : key->plain;
    modifiers_ = pressed ? modifiers_ | bit : modifiers_ & ~bit;
    if (pressed) toggles ^= key->toggle;
    return std::nullopt;
  }

  const EFI_INPUT_KEY key = pressed ? KeyOf(code, extended) : EFI_INPUT_KEY();
  if (key == EFI_INPUT_KEY()) return std::nullopt;
  const uint32_t held = key.UnicodeChar >= u' ' ? modifiers_ & ~kShiftKeys : modifiers_;
  return EFI_KEY_DATA{key, {EFI_SHIFT_STATE_VALID | held, toggles}};
}

EFI_INPUT_KEY ScanCodeDecoder::KeyOf(uint8_t code, bool extended) const {
  if (code == kEscapeKey) return Scan(SCAN_ESC);
  if (code >= kF1Key && code <= kF10Key) return Scan(SCAN_F1 + code - kF1Key);
  if (code == kF11Key || code == kF12Key) return Scan(SCAN_F11 + code - kF11Key);

  const bool shift = (modifiers_ & kShiftKeys) != 0;
  if (const size_t index = code - kFirstKeypadKey; index < kKeypadCharacters.size()) {
    const bool digits = !extended && !shift && (toggles & EFI_NUM_LOCK_ACTIVE) != 0;
    return digits || kKeypadScanCodes[index] == SCAN_NULL ? Character(kKeypadCharacters[index])
                                                          : Scan(kKeypadScanCodes[index]);
  }

  const char plain = CharAt(kPlain, code);
  if (extended) return plain == '\r' || plain == '/' ? Character(plain) : EFI_INPUT_KEY();
  const bool capital_lock = (toggles & EFI_CAPS_LOCK_ACTIVE) != 0 && plain >= 'a' && plain <= 'z';
  const bool control = (modifiers_ & (EFI_LEFT_CONTROL_PRESSED | EFI_RIGHT_CONTROL_PRESSED)) != 0;
  return Character(shift != (capital_lock && !control) ? CharAt(kShifted, code) : plain);
}

}  // namespace lumvo::firmware_core::devices::keyboard
