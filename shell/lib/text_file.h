// Files as text: UCS-2 when they begin with the mark, and one byte to a character otherwise.
#pragma once

#include "base/services/file.h"

namespace lumvo::shell::inline lib {

inline constexpr CHAR16 kUnicodeMark = 0xFEFF;

constexpr Text WithoutMark(Text text) { return text.substr(text.starts_with(kUnicodeMark) ? 1 : 0); }

inline bool StartsWithMark(Bytes bytes) {
  return bytes.size() >= sizeof(CHAR16) && Load<CHAR16>(bytes) == kUnicodeMark;
}

// All from the file's position on, without the mark. A file that has no position, such as a variable, is read once.
Result<String> ReadText(const File& file);

// Takes the first line off the rest of a text. The line is given without its line end, and only up to a null.
Text ReadTextLine(Text& rest);

}  // namespace lumvo::shell::inline lib
