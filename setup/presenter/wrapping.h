// Breaks a text into lines of a given width.
#pragma once

#include <optional>

#include "base/hii/console_drawing.h"

namespace lumvo::setup::presenter {

struct TextLine {
  int Width() const { return MeasureDisplayWidth(text, glyphs); }

  Text text;
  GlyphWidth glyphs = {};  // In force at its start.
};

// Takes the characters up to the next CR or LF off the rest, and one line break, which may be both in either order.
Text TakeLine(Text& rest);

class LineWrapper {
 public:
  LineWrapper(Text text, int width) : rest_(text), width_(width) {}

  // Breaks behind the last blank that fits, or else in the word. Nothing once the text is used up.
  std::optional<TextLine> WrapTextLine();

  void Skip(int lines);

  // Of the lines that are left.
  int Count() const;

 private:
  Text rest_;
  int width_;
  GlyphWidth glyphs_;
};

}  // namespace lumvo::setup::presenter
