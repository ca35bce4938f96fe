// Characters and control sequences for the serial line.
#include "firmware_core/devices/terminal/output.h"

namespace lumvo::firmware_core::devices::terminal {
namespace {

// What stands for a drawing character on a terminal without Unicode.
struct Glyph {
  CHAR16 c;
  uint8_t code_page_437;
  char ascii;
};

// Without UTF-8, CanShow accepts just these characters besides ASCII, and Draw relies on finding
// them here.
constexpr Glyph kGlyphs[] = {
    {BOXDRAW_HORIZONTAL, 0xC4, '-'},
    {BOXDRAW_VERTICAL, 0xB3, '|'},
    {BOXDRAW_DOWN_RIGHT, 0xDA, '/'},
    {BOXDRAW_DOWN_LEFT, 0xBF, '\\'},
    {BOXDRAW_UP_RIGHT, 0xC0, '\\'},
    {BOXDRAW_UP_LEFT, 0xD9, '/'},
    {BOXDRAW_VERTICAL_RIGHT, 0xC3, '+'},
    {BOXDRAW_VERTICAL_LEFT, 0xB4, '+'},
    {BOXDRAW_DOWN_HORIZONTAL, 0xC2, '+'},
    {BOXDRAW_UP_HORIZONTAL, 0xC1, '+'},
    {BOXDRAW_VERTICAL_HORIZONTAL, 0xC5, '+'},
    {BOXDRAW_DOUBLE_HORIZONTAL, 0xCD, '='},
    {BOXDRAW_DOUBLE_VERTICAL, 0xBA, '|'},
    {BOXDRAW_DOUBLE_DOWN_RIGHT, 0xC9, '/'},
    {BOXDRAW_DOUBLE_DOWN_LEFT, 0xBB, '\\'},
    {BOXDRAW_DOUBLE_UP_RIGHT, 0xC8, '\\'},
    {BOXDRAW_DOUBLE_UP_LEFT, 0xBC, '/'},
    {BLOCKELEMENT_FULL_BLOCK, 0xDB, '#'},
    {BLOCKELEMENT_LIGHT_SHADE, 0xB0, '.'},
    {GEOMETRICSHAPE_UP_TRIANGLE, '^', '^'},
    {GEOMETRICSHAPE_RIGHT_TRIANGLE, '>', '>'},
    {GEOMETRICSHAPE_DOWN_TRIANGLE, 'v', 'v'},
    {GEOMETRICSHAPE_LEFT_TRIANGLE, '<', '<'},
    {ARROW_LEFT, '<', '<'},
    {ARROW_UP, '^', '^'},
    {ARROW_RIGHT, '>', '>'},
    {ARROW_DOWN, 'v', 'v'},
};

constexpr bool IsPrintableAscii(CHAR16 c) { return c >= u' ' && c <= u'~'; }

// Not the second set of control characters, which could command the terminal, nor half of a surrogate pair.
constexpr bool IsPrintableUnicode(CHAR16 c) { return c >= u'\u00A0' && (c < u'\xD800' || c > u'\xDFFF'); }

// The standard counts blue, green, red; terminals count red, green, blue.
constexpr size_t TerminalColour(size_t colour) {
  // Red goes from 4 to 1 and blue from 1 to 4, while green stays 2. The masks drop the other bits,
  // so a whole attribute may be passed.
  return (colour & EFI_RED) >> 2 | (colour & EFI_GREEN) | (colour & EFI_BLUE) << 2;
}

}  // namespace

Output::Output(EFI_SERIAL_IO_PROTOCOL& line, const Dialect& dialect)
    : TextGrid(console::kUsualModes), line_(line), dialect_(dialect) {}

template <class... Arguments>
void Output::SendSequence(AsciiFormat<Arguments...> format, const Arguments&... arguments) {
  char sequence[16];
  const size_t length = FormatAsciiV(sequence, format.text, {arguments...});
  Send('\e');
  Send('[');
  for (const char c : AsciiText(sequence, length)) Send(c);
}

bool Output::CanShow(CHAR16 c) const {
  if (IsPrintableAscii(c)) return true;
  return dialect_ == Dialect::kUtf8 ? IsPrintableUnicode(c) : std::ranges::contains(kGlyphs, c, &Glyph::c);
}

void Output::Draw(CHAR16 c) {
  // Position and colours are sent only once something is to be drawn, so cursor moves in between
  // cost nothing on the line.
  SendCursorPosition();
  SendColours();
  if (IsPrintableAscii(c)) {
    Send(static_cast<char>(c));
  } else if (dialect_ == Dialect::kUtf8) {
    SendUtf8(c);
  } else {
    // The result is used unchecked: c must be a character that CanShow accepts.
    const Glyph& glyph = *std::ranges::find(kGlyphs, c, &Glyph::c);
    Send(dialect_ == Dialect::kPcAnsi ? static_cast<char>(glyph.code_page_437) : glyph.ascii);
  }
  // The terminal moves its own cursor as it prints; far_end_ has to follow by hand.
  ++far_end_.CursorColumn;
}

void Output::ReturnCarriage() {
  Send('\r');
  far_end_.CursorColumn = 0;
}

void Output::FeedLine(bool scroll) {
  SendCursorPosition();
  SendColours();
  Send('\n');
  if (scroll) {
    // The terminal may have more rows than the grid. Its cursor then moves down where the grid
    // scrolls, and row numbers no longer mean the same line, so moves are relative until Clear.
    rows_agree_ = false;
  } else {
    ++far_end_.CursorRow;
  }
}

void Output::Clear() {
  // Colours go first, because many terminals fill the erased screen with the current background.
  SendColours();
  SendSequence("2J");
  // Erasing leaves the cursor where it was. Sending it home gives both sides the same top left
  // corner, so absolute rows can be used again.
  SendSequence("H");
  far_end_.CursorColumn = far_end_.CursorRow = 0;
  rows_agree_ = true;
}

Result<void> Output::Present() {
  const bool visible = State().CursorVisible;
  // The place of a hidden cursor does not matter until something is drawn, so no move is sent for
  // it.
  if (visible) SendCursorPosition();
  if (std::exchange(far_end_.CursorVisible, visible) != visible) SendSequence("?25%c", visible ? 'h' : 'l');
  Transmit();
  // Handing the outcome over also clears it, so a failure is reported once and the next output is
  // tried again.
  return std::exchange(outcome_, {});
}

// The usual colours are the terminal's own, whatever its user has made them.
void Output::SendColours() {
  const int32_t attribute = State().Attribute;
  if (std::exchange(far_end_.Attribute, attribute) == attribute) return;
  if (attribute == console::kDefaultAttribute) return SendSequence("0m");
  const bool bright = (attribute & EFI_BRIGHT) != 0;
  const char* foreground = !bright ? "3" : dialect_ == Dialect::kUtf8 ? "9" : "1;3";
  // The leading 0 ends an earlier bold. Bright red on blue, 0x1C, gives "0;91;44m" with UTF-8 and
  // "0;1;31;44m" elsewhere.
  SendSequence("0;%a%d;4%dm", foreground, TerminalColour(attribute), TerminalColour(attribute >> 4));
}

void Output::SendCursorPosition() {
  const int32_t column = State().CursorColumn;
  const int32_t row = State().CursorRow;
  if (row == far_end_.CursorRow && column == far_end_.CursorColumn) return;
  // One step left is common enough to be worth the single byte.
  if (row == far_end_.CursorRow && column == far_end_.CursorColumn - 1) {
    Send('\b');
  } else if (rows_agree_) {
    // Terminals count rows and columns from 1.
    SendSequence("%d;%dH", row + 1, column + 1);
  } else {
    MoveFromWhereItIs(column, row);
  }
  far_end_.CursorColumn = column;
  far_end_.CursorRow = row;
}

// Line feeds go down, since unlike the sequence for that they make room at the bottom.
void Output::MoveFromWhereItIs(int32_t column, int32_t row) {
  Send('\r');
  if (row < far_end_.CursorRow) SendSequence("%dA", far_end_.CursorRow - row);
  for (int32_t reached = far_end_.CursorRow; reached < row; ++reached) Send('\n');
  // Column 0 is already reached by the carriage return, and terminals take a count of 0 as 1.
  // Going from row 10 to row 7, column 3, sends a return, "3A" and "3C".
  if (column != 0) SendSequence("%dC", column);
}

void Output::SendUtf8(CHAR16 c) {
  constexpr CHAR16 kFirstOfThreeBytes = 0x800;
  constexpr uint8_t kLeadOfThree = 0xE0, kLeadOfTwo = 0xC0, kContinuation = 0x80;
  const auto send_six_bits = [&](uint8_t mark, int shift) { Send(static_cast<char>(mark | (c >> shift & 0b11'1111))); };
  // U+2500 becomes E2 94 80, and U+00E9 becomes C3 A9. ASCII must not come here, as it would get
  // two bytes; Draw sends it directly.
  if (c >= kFirstOfThreeBytes) send_six_bits(kLeadOfThree, 12);
  send_six_bits(c >= kFirstOfThreeBytes ? kContinuation : kLeadOfTwo, 6);
  send_six_bits(kContinuation, 0);
}

void Output::Send(char byte) {
  // Makes room before storing, so the buffer cannot overflow; Present sends what is left.
  if (unsent_size_ == std::size(unsent_)) Transmit();
  unsent_[unsent_size_++] = byte;
}

void Output::Transmit() {
  size_t size = std::exchange(unsent_size_, 0);
  // After one failure the rest is thrown away until Present reports it, so that a dead line does
  // not cost a time-out for every bufferful.
  if (size != 0 && outcome_ && EFI_ERROR(line_.Write(&line_, &size, unsent_))) outcome_ = EFI_DEVICE_ERROR;
}

}  // namespace lumvo::firmware_core::devices::terminal
