// Draws text and boxes at places of the console. A text may hold glyph-width markers, which are not printed.
#pragma once

#include "base/image/image.h"
#include "base/text/text.h"
#include "uefi/protocol/simple_text_input.h"
#include "uefi/protocol/simple_text_output.h"

namespace lumvo::inline base {

// What follows one of these takes one column a character, or two.
inline constexpr CHAR16 kNarrowMarker = 0xFFF0;
inline constexpr CHAR16 kWideMarker = 0xFFF1;

// Follows the markers through a text.
struct GlyphWidth {
  // The columns that the next character takes.
  constexpr int Advance(CHAR16 character) {
    if (character != kNarrowMarker && character != kWideMarker) return wide ? 2 : 1;
    wide = character == kWideMarker;
    return 0;
  }

  bool wide = false;
};

// In columns.
int MeasureDisplayWidth(Text text, GlyphWidth glyphs = {});

// The longest start of the text that fits.
Text ClipToWidth(Text text, int columns);

// Signed, so that laying out what does not fit gives a number to clip rather than one that has wrapped.
struct ScreenPoint {
  constexpr ScreenPoint Right(int columns) const { return {column + columns, row}; }
  constexpr ScreenPoint Down(int rows) const { return {column, row + rows}; }

  int column;
  int row;
};

// The right column and the bottom row are the first outside it.
struct ScreenArea {
  constexpr int width() const { return right - left; }
  constexpr int height() const { return bottom - top; }

  int left;
  int right;
  int top;
  int bottom;
};

ScreenArea WholeConsole();

void SetTextColor(size_t attribute);
void MoveCursorTo(ScreenPoint point);
void ShowCursor(bool visible);

// Control characters are shown as blanks. Each gives the point behind what it printed.
ScreenPoint PutStringAt(ScreenPoint point, Text text, GlyphWidth glyphs = {});
ScreenPoint PutCharAt(ScreenPoint point, CHAR16 character, int count = 1);
ScreenPoint PutBlanksAt(ScreenPoint point, int count);

// The whole text, and blanks up to the width.
ScreenPoint PutPaddedStringAt(ScreenPoint point, Text text, int width, GlyphWidth glyphs = {});

// Centred in the width; a text that is wider is cut and ends in "...".
void PutCenteredStringAt(ScreenPoint point, Text text, int width);

// Leaves the colour set, and the cursor at the area's first place.
void BlankScreenRows(ScreenArea area, size_t attribute);

// The border on the area's outermost places, in the current colour; DrawBox also blanks the inside.
void DrawBorder(ScreenArea area);
void DrawBox(ScreenArea area);

// Puts back the colour, and the cursor's place and visibility.
class SavedConsoleMode {
 public:
  SavedConsoleMode() : mode_(*SystemTable().ConOut->Mode) {}
  SavedConsoleMode(const SavedConsoleMode&) = delete;
  SavedConsoleMode& operator=(const SavedConsoleMode&) = delete;
  ~SavedConsoleMode();

 private:
  SIMPLE_TEXT_OUTPUT_MODE mode_;
};

}  // namespace lumvo::inline base
