// Puts text, blanks and frames at points of the console, clipped to the width that they may take.
#include "base/hii/console_drawing.h"

#include <algorithm>

namespace lumvo::inline base {
namespace {

constexpr size_t kWideAttribute = 0x80;
constexpr Text kEllipsis = u"...";

EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* Console() { return SystemTable().ConOut; }

// Hands characters to the console in runs, without allocating.
class RunPrinter {
 public:
  RunPrinter() = default;
  RunPrinter(const RunPrinter&) = delete;
  RunPrinter& operator=(const RunPrinter&) = delete;
  ~RunPrinter() {
    Flush();
    SetWide(false);
  }

  void Put(CHAR16 character) {
    if (size_ == kRunLength) Flush();
    run_[size_++] = std::max(character, u' ');
  }

  void SetWide(bool wide) {
    if (std::exchange(wide_, wide) == wide) return;
    Flush();
    SetTextColor((static_cast<size_t>(Console()->Mode->Attribute) & ~kWideAttribute) | (wide ? kWideAttribute : 0));
  }

 private:
  static constexpr size_t kRunLength = 127;

  void Flush() {
    if (size_ == 0) return;
    run_[std::exchange(size_, 0)] = CHAR_NULL;
    Ignore(Console()->OutputString(Console(), run_));
  }

  CHAR16 run_[kRunLength + 1];
  size_t size_ = 0;
  bool wide_ = false;
};

void PutFramedRow(ScreenPoint point, int width, CHAR16 first, CHAR16 middle, CHAR16 last) {
  PutCharAt(PutCharAt(PutCharAt(point, first), middle, width - 2), last);
}

}  // namespace

int MeasureDisplayWidth(Text text, GlyphWidth glyphs) {
  int columns = 0;
  for (const CHAR16 character : text) columns += glyphs.Advance(character);
  return columns;
}

Text ClipToWidth(Text text, int columns) {
  GlyphWidth glyphs;
  size_t length = 0;
  for (; length < text.size(); ++length) {
    columns -= glyphs.Advance(text[length]);
    if (columns < 0) break;
  }
  return text.substr(0, length);
}

ScreenArea WholeConsole() {
  size_t columns = 0;
  size_t rows = 0;
  Ignore(Console()->QueryMode(Console(), static_cast<size_t>(Console()->Mode->Mode), &columns, &rows));
  return {0, static_cast<int>(columns), 0, static_cast<int>(rows)};
}

void SetTextColor(size_t attribute) { Ignore(Console()->SetAttribute(Console(), attribute)); }

void MoveCursorTo(ScreenPoint point) {
  if (point.column == Console()->Mode->CursorColumn && point.row == Console()->Mode->CursorRow) return;
  Ignore(Console()->SetCursorPosition(Console(), static_cast<size_t>(point.column), static_cast<size_t>(point.row)));
}

void ShowCursor(bool visible) { Ignore(Console()->EnableCursor(Console(), visible)); }

ScreenPoint PutStringAt(ScreenPoint point, Text text, GlyphWidth glyphs) {
  if (text.empty()) return point;
  MoveCursorTo(point);
  RunPrinter printer;
  for (const CHAR16 character : text) {
    const int columns = glyphs.Advance(character);
    if (columns == 0) continue;
    printer.SetWide(glyphs.wide);
    printer.Put(character);
    point.column += columns;
  }
  return point;
}

ScreenPoint PutCharAt(ScreenPoint point, CHAR16 character, int count) {
  if (count <= 0) return point;
  MoveCursorTo(point);
  RunPrinter printer;
  for (int index = 0; index < count; ++index) printer.Put(character);
  return point.Right(count);
}

ScreenPoint PutBlanksAt(ScreenPoint point, int count) { return PutCharAt(point, u' ', count); }

ScreenPoint PutPaddedStringAt(ScreenPoint point, Text text, int width, GlyphWidth glyphs) {
  const ScreenPoint end = PutStringAt(point, text, glyphs);
  return PutBlanksAt(end, point.column + width - end.column);
}

void PutCenteredStringAt(ScreenPoint point, Text text, int width) {
  const int spare = width - MeasureDisplayWidth(text);
  if (spare >= 0) {
    PutStringAt(point.Right(spare / 2), text);
  } else {
    PutStringAt(PutStringAt(point, ClipToWidth(text, width - static_cast<int>(kEllipsis.size()))), kEllipsis);
  }
}

void BlankScreenRows(ScreenArea area, size_t attribute) {
  SetTextColor(attribute);
  for (int row = area.top; row < area.bottom; ++row) PutBlanksAt({area.left, row}, area.width());
  MoveCursorTo({area.left, area.top});
}

void DrawBorder(ScreenArea area) {
  PutFramedRow({area.left, area.top}, area.width(), BOXDRAW_DOWN_RIGHT, BOXDRAW_HORIZONTAL, BOXDRAW_DOWN_LEFT);
  for (int row = area.top + 1; row < area.bottom - 1; ++row) {
    PutCharAt({area.left, row}, BOXDRAW_VERTICAL);
    PutCharAt({area.right - 1, row}, BOXDRAW_VERTICAL);
  }
  PutFramedRow({area.left, area.bottom - 1}, area.width(), BOXDRAW_UP_RIGHT, BOXDRAW_HORIZONTAL, BOXDRAW_UP_LEFT);
}

void DrawBox(ScreenArea area) {
  DrawBorder(area);
  for (int row = area.top + 1; row < area.bottom - 1; ++row) PutBlanksAt({area.left + 1, row}, area.width() - 2);
}

SavedConsoleMode::~SavedConsoleMode() {
  ShowCursor(mode_.CursorVisible != 0);
  MoveCursorTo({mode_.CursorColumn, mode_.CursorRow});
  SetTextColor(static_cast<size_t>(mode_.Attribute));
}

}  // namespace lumvo::inline base
