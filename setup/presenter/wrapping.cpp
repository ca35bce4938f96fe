// Breaks lines behind a blank where it can, and at any character where it must, counting each glyph's width.
#include "setup/presenter/wrapping.h"

#include <algorithm>

namespace lumvo::setup::presenter {
namespace {

bool IsLineBreak(CHAR16 character) { return character == CHAR_CARRIAGE_RETURN || character == CHAR_LINEFEED; }

void SkipLineBreak(Text& rest) {
  if (!IsLineBreak(CharAt(rest, 0))) return;
  rest.remove_prefix(IsLineBreak(CharAt(rest, 1)) && rest[1] != rest[0] ? 2 : 1);
}

size_t LineLength(Text text, int width, GlyphWidth glyphs) {
  size_t behind_blank = 0;
  for (size_t length = 0; length < text.size(); ++length) {
    if (IsLineBreak(text[length])) return length;
    width -= glyphs.Advance(text[length]);
    if (width < 0) return text[length] == u' ' || behind_blank == 0 ? std::max<size_t>(length, 1) : behind_blank;
    if (text[length] == u' ' && length > 0) behind_blank = length + 1;
  }
  return text.size();
}

}  // namespace

Text TakeLine(Text& rest) {
  const Text line(rest.begin(), std::find_if(rest.begin(), rest.end(), IsLineBreak));
  rest.remove_prefix(line.size());
  SkipLineBreak(rest);
  return line;
}

std::optional<TextLine> LineWrapper::WrapTextLine() {
  if (CharAt(rest_, 0) == kNarrowMarker && CharAt(rest_, 1) == CHAR_CARRIAGE_RETURN) rest_.remove_prefix(2);
  if (rest_.empty() || width_ <= 0) return std::nullopt;

  const TextLine line{rest_.substr(0, LineLength(rest_, width_, glyphs_)), glyphs_};
  for (const CHAR16 character : line.text) glyphs_.Advance(character);
  rest_.remove_prefix(line.text.size());
  if (rest_.starts_with(u' ')) {
    rest_.remove_prefix(1);
  } else {
    SkipLineBreak(rest_);
  }
  return line;
}

void LineWrapper::Skip(int lines) {
  for (; lines > 0; --lines) WrapTextLine();
}

int LineWrapper::Count() const {
  int lines = 0;
  for (LineWrapper copy = *this; copy.WrapTextLine();) ++lines;
  return lines;
}

}  // namespace lumvo::setup::presenter
