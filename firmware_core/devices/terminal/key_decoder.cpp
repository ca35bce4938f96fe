// The key decoder's tables and states.
#include "firmware_core/devices/terminal/key_decoder.h"

#include <bit>

namespace lumvo::firmware_core::devices::terminal {
namespace {

// Decodes a terminal's bytes with a small state machine that holds at most one unfinished key.
// Feed offers each byte to Continue, which hands it to the handler for the present state. If that
// refuses the byte, Flush closes the unfinished key and Begin treats the byte as the start of a
// new one. The tables turn the end of an escape sequence into a scan code, with SCAN_NULL for no
// match. Begin clears all the state, so parameters never leak from one key into the next.
constexpr char kEscape = 0x1B;
constexpr char kRubout = 0x7F;
constexpr uint8_t kFirstNonAscii = 0x80;

struct KeyCode {
  uint8_t code;
  uint16_t scan_code;
};

// After ESC [ or ESC O.
constexpr KeyCode kFinalLetters[] = {
    {'A', SCAN_UP},  {'B', SCAN_DOWN}, {'C', SCAN_RIGHT}, {'D', SCAN_LEFT}, {'H', SCAN_HOME},
    {'F', SCAN_END}, {'P', SCAN_F1},   {'Q', SCAN_F2},    {'R', SCAN_F3},   {'S', SCAN_F4},
};

// Between ESC [ and a tilde.
constexpr KeyCode kNumberedKeys[] = {
    {1, SCAN_HOME},      {2, SCAN_INSERT}, {3, SCAN_DELETE}, {4, SCAN_END},  {5, SCAN_PAGE_UP},
    {6, SCAN_PAGE_DOWN}, {7, SCAN_HOME},   {8, SCAN_END},    {11, SCAN_F1},  {12, SCAN_F2},
    {13, SCAN_F3},       {14, SCAN_F4},    {15, SCAN_F5},    {17, SCAN_F6},  {18, SCAN_F7},
    {19, SCAN_F8},       {20, SCAN_F9},    {21, SCAN_F10},   {23, SCAN_F11}, {24, SCAN_F12},
};

// After ESC [ [.
constexpr KeyCode kLinuxFunctionKeys[] = {
    {'A', SCAN_F1}, {'B', SCAN_F2}, {'C', SCAN_F3}, {'D', SCAN_F4}, {'E', SCAN_F5}};

// Straight after ESC, on a VT100+.
constexpr KeyCode kVt100PlusKeys[] = {
    {'h', SCAN_HOME},      {'k', SCAN_END}, {'+', SCAN_INSERT}, {'-', SCAN_DELETE}, {'?', SCAN_PAGE_UP},
    {'/', SCAN_PAGE_DOWN}, {'1', SCAN_F1},  {'2', SCAN_F2},     {'3', SCAN_F3},     {'4', SCAN_F4},
    {'5', SCAN_F5},        {'6', SCAN_F6},  {'7', SCAN_F7},     {'8', SCAN_F8},     {'9', SCAN_F9},
    {'0', SCAN_F10},       {'!', SCAN_F11}, {'@', SCAN_F12},
};

uint16_t ScanCodeOf(std::span<const KeyCode> table, uint8_t code) {
  const auto found = std::ranges::find(table, code, &KeyCode::code);
  return found == table.end() ? SCAN_NULL : found->scan_code;
}

constexpr EFI_KEY_DATA Key(uint16_t scan_code, CHAR16 c, uint32_t shift_state = 0) {
  return {{scan_code, c}, {.KeyShiftState = EFI_SHIFT_STATE_VALID | shift_state}};
}

EFI_KEY_DATA KeyOfAscii(char c) {
  constexpr char kControlZ = 0x1A;
  if (c == kRubout) return Key(SCAN_NULL, CHAR_BACKSPACE);
  if (c == '\n') return Key(SCAN_NULL, CHAR_CARRIAGE_RETURN);
  // Begin has already dealt with Esc and NUL, so what is left below is Ctrl with a letter: 0x03
  // becomes 'c' with Ctrl pressed.
  if (c > kControlZ || AsciiText("\b\t\r").contains(c)) return Key(SCAN_NULL, c);
  return Key(SCAN_NULL, static_cast<CHAR16>(u'a' + c - 1), EFI_LEFT_CONTROL_PRESSED);
}

// A sequence's second parameter is one more than a set of bits for Shift, Alt and Ctrl.
uint32_t ShiftStateOf(uint8_t parameter) {
  constexpr uint32_t kModifiers[] = {EFI_LEFT_SHIFT_PRESSED, EFI_LEFT_ALT_PRESSED, EFI_LEFT_CONTROL_PRESSED};
  uint32_t state = 0;
  // A parameter of 0 was never sent and means no modifiers. 5 gives 4, which is Ctrl; 6 gives 5,
  // which is Shift and Ctrl.
  for (size_t bit = 0; parameter != 0 && bit < std::size(kModifiers); ++bit) {
    if (((parameter - 1) >> bit & 1) != 0) state |= kModifiers[bit];
  }
  return state;
}

}  // namespace

void KeyDecoder::Feed(uint8_t byte, Dialect dialect, Sink sink) {
  if (Continue(static_cast<char>(byte), dialect, sink)) return;
  // The worst case for kMostKeysAtOnce is ESC O x: the x is refused, Flush gives Esc and O, and
  // Begin gives x.
  Flush(sink);
  Begin(byte, dialect, sink);
}

void KeyDecoder::Flush(Sink sink) {
  // An unfinished control sequence or multibyte character is dropped without a key.
  if (state_ == State::kEscape || state_ == State::kSingleShift) sink(Key(SCAN_ESC, CHAR_NULL));
  if (state_ == State::kSingleShift) sink(KeyOfAscii('O'));
  state_ = State::kIdle;
}

void KeyDecoder::Begin(uint8_t byte, Dialect dialect, Sink sink) {
  // Must be read before the reset below clears after_return_.
  const bool ends_line_end = byte == '\n' && after_return_;
  *this = {};
  after_return_ = byte == '\r';
  if (byte == kEscape) {
    state_ = State::kEscape;
  } else if (byte < kFirstNonAscii) {
    if (byte != 0 && !ends_line_end) sink(KeyOfAscii(static_cast<char>(byte)));
  } else if (const int length = std::countl_one(byte); dialect == Dialect::kUtf8 && (length == 2 || length == 3)) {
    state_ = State::kMultibyte;
    // For 0xE2 the length is 3, so two bytes are missing and the code point starts as 2. Leads of
    // four bytes are ignored, as their characters do not fit in a CHAR16.
    missing_bytes_ = static_cast<uint8_t>(length - 1);
    code_point_ = byte & UINT8_MAX >> length;
  }
}

bool KeyDecoder::Continue(char c, Dialect dialect, Sink sink) {
  switch (state_) {
    case State::kIdle: return false;
    case State::kEscape: return ContinueEscape(c, dialect, sink);
    case State::kSingleShift: return EndWithScanCode(ScanCodeOf(kFinalLetters, c), sink);
    case State::kControlSequence: return ContinueControlSequence(c, sink);
    case State::kLinuxFunctionKey: return EndWithScanCode(ScanCodeOf(kLinuxFunctionKeys, c), sink);
    case State::kMultibyte: return ContinueMultibyte(c, sink);
  }
}

bool KeyDecoder::ContinueEscape(char c, Dialect dialect, Sink sink) {
  // On other dialects the refusal makes ESC x come out as two keys, Esc and x.
  if (c != '[' && c != 'O')
    return dialect == Dialect::kVt100Plus && EndWithScanCode(ScanCodeOf(kVt100PlusKeys, c), sink);
  state_ = c == '[' ? State::kControlSequence : State::kSingleShift;
  return true;
}

// A sequence that is no key of ours is swallowed whole.
bool KeyDecoder::ContinueControlSequence(char c, Sink sink) {
  // A control character breaks the sequence off and is then read afresh, so an ESC here starts a
  // new key.
  if (c < ' ' || c == kRubout) return false;
  if (IsDecimalDigit(c)) {
    uint8_t& parameter = parameters_[parameter_index_];
    // Held at 255, because 259 would otherwise wrap to 3 and be taken for Delete.
    parameter = static_cast<uint8_t>(std::min<int>(parameter * 10 + (c - '0'), UINT8_MAX));
  } else if (c == ';') {
    // Stays at 1 however many semicolons come, which keeps the index inside parameters_.
    parameter_index_ = 1;
  } else if (c == '[') {
    state_ = State::kLinuxFunctionKey;
  } else if (c >= '@') {
    // After ESC [ 1 ; 5 the letter C gives Right with Ctrl. The result is ignored, since the
    // sequence is over whether or not it named a key.
    EndWithScanCode(c == '~' ? ScanCodeOf(kNumberedKeys, parameters_[0]) : ScanCodeOf(kFinalLetters, c), sink);
    state_ = State::kIdle;
  }
  return true;
}

bool KeyDecoder::ContinueMultibyte(uint8_t byte, Sink sink) {
  constexpr int kBitsInContinuation = 6;
  if (std::countl_one(byte) != 1) return false;
  // E2 94 80 goes from 0x02 through 0x94 to 0x2500.
  code_point_ = code_point_ << kBitsInContinuation | (byte - kFirstNonAscii);
  if (--missing_bytes_ != 0) return true;
  // Drops ASCII spelt in too many bytes, so C0 8A does not pass for a line feed.
  if (code_point_ >= kFirstNonAscii) sink(Key(SCAN_NULL, static_cast<CHAR16>(code_point_)));
  state_ = State::kIdle;
  return true;
}

bool KeyDecoder::EndWithScanCode(uint16_t scan_code, Sink sink) {
  // The state is left alone, so that Flush can still tell which keys the refused sequence owes.
  if (scan_code == SCAN_NULL) return false;
  sink(Key(scan_code, CHAR_NULL, ShiftStateOf(parameters_[1])));
  state_ = State::kIdle;
  return true;
}

}  // namespace lumvo::firmware_core::devices::terminal
