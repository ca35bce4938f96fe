// Finding characters in a command line, where a caret takes the meaning from the next character and double quotes
// take it from all between them.
#pragma once

#include "base/text/string.h"

namespace lumvo::shell::core {

inline constexpr CHAR16 kEscape = u'^';
inline constexpr CHAR16 kQuote = u'"';

inline Text TrimBlanks(Text text) { return Trim(text, u" \t"); }

// The first of the characters, from a position on, that no caret escapes; npos if there is none.
size_t FindUnescapedCharOf(Text text, Text characters, size_t from = 0);

// The same, but outside every pair of quotes. A quote that is never closed makes no pair.
size_t FindUnquoted(Text text, CHAR16 character, size_t from = 0);

// The first occurrence of a pattern, from a position on, that has no caret in front of it.
size_t FindUnescaped(Text text, Text pattern, size_t from = 0);

enum class Carets : uint8_t { kProtect, kMeanNothing };

// With every occurrence of a pattern replaced.
Result<String> CopyWithReplace(Text text, Text pattern, Text replacement, Carets carets);

// Up to the first '#' that has no caret in front of it, quoted or not.
inline Text WithoutComment(Text line) { return line.substr(0, FindUnescaped(line, u"#")); }

// With a plain '#' for each that was escaped to keep it from starting a comment.
inline Result<String> WithPlainHashes(Text line) { return CopyWithReplace(line, u"^#", u"#", Carets::kMeanNothing); }

// The two sides of a line's first pipe.
struct PipeSplit {
  Text left;
  Text right;
  bool ascii;  // "|a"
};

inline bool HasUnquotedPipe(Text line) { return FindUnquoted(line, u'|') != Text::npos; }

// The line must have an unquoted pipe.
PipeSplit SplitAtPipe(Text line);

}  // namespace lumvo::shell::core
