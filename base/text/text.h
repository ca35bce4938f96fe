// Views of UCS-2 and ASCII text, and what can be asked of text without changing it.
#pragma once

#include <string_view>

#include "base/memory/bytes.h"

namespace lumvo::inline base {

using Text = std::u16string_view;
using AsciiText = std::string_view;

// The most characters that the checked copies, the parsers and the print engine take.
inline constexpr size_t kTextLimit = 1'000'000;

// A view that is known to have a terminator behind it, and so can be handed to a protocol. Null reads as empty.
template <class Char>
class BasicTerminatedText : public std::basic_string_view<Char> {
  using View = std::basic_string_view<Char>;
  static constexpr Char kEmpty[1] = {};

 public:
  constexpr BasicTerminatedText() : View(kEmpty, 0) {}
  constexpr BasicTerminatedText(const Char* text) : View(text == nullptr ? kEmpty : text) {}
  constexpr BasicTerminatedText(const Char* text, size_t size) : View(text, size) {
    if (text[size] != 0) __builtin_trap();
  }

  constexpr const Char* CString() const { return this->data(); }
  Bytes BytesWithTerminator() const { return BytesAt(this->data(), (this->size() + 1) * sizeof(Char)); }

  // The text from a position to the end.
  constexpr BasicTerminatedText From(size_t position) const {
    const View rest = this->substr(position);
    return {rest.data(), rest.size()};  // NOLINT(bugprone-suspicious-stringview-data-usage)
  }

  void remove_suffix(size_t) = delete;
};

using TerminatedText = BasicTerminatedText<CHAR16>;
using TerminatedAscii = BasicTerminatedText<char>;

// The characters in front of the terminator, but at most a maximum; reads no further. Null reads as empty.
template <class Char>
constexpr std::basic_string_view<Char> BoundedText(const Char* text, size_t maximum) {
  size_t length = 0;
  while (text != nullptr && length < maximum && text[length] != 0) ++length;
  return {text, length};
}

// The text of a fixed field, which may be full and so have no terminator.
template <class Char, size_t kSize>
constexpr std::basic_string_view<Char> BoundedText(const Char (&field)[kSize]) {
  return BoundedText(field, kSize);
}

inline AsciiText AsAscii(Bytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

constexpr size_t WideStrByteSize(Text text) { return (text.size() + 1) * sizeof(CHAR16); }
constexpr size_t WideStrLenBounded(const CHAR16* text, size_t maximum) { return BoundedText(text, maximum).size(); }

// The character at an index, and a terminator beyond the end: a scanner can look ahead without a test.
constexpr CHAR16 CharAt(Text text, size_t index) { return index < text.size() ? text[index] : u'\0'; }
constexpr char CharAt(AsciiText text, size_t index) { return index < text.size() ? text[index] : '\0'; }

// These take ASCII characters too.
constexpr CHAR16 WideCharUpper(CHAR16 c) { return c >= u'a' && c <= u'z' ? static_cast<CHAR16>(c - u'a' + u'A') : c; }
constexpr CHAR16 WideCharLower(CHAR16 c) { return c >= u'A' && c <= u'Z' ? static_cast<CHAR16>(c - u'A' + u'a') : c; }
constexpr bool IsDecimalDigit(CHAR16 c) { return c >= u'0' && c <= u'9'; }
constexpr bool IsHexDigitChar(CHAR16 c) {
  return IsDecimalDigit(c) || (WideCharUpper(c) >= u'A' && WideCharUpper(c) <= u'F');
}
constexpr uint8_t HexDigitValue(CHAR16 digit) {
  return static_cast<uint8_t>(IsDecimalDigit(digit) ? digit - u'0' : WideCharUpper(digit) - u'A' + 10);
}

// Each gives the difference of the first unequal characters, or 0. The "no case" forms fold only a to z.
int WideStrCompare(Text first, Text second);
int WideStrCompareN(Text first, Text second, size_t count);
int WideCompareNoCase(Text first, Text second);
int AsciiStrCompareN(AsciiText first, AsciiText second, size_t count);
int AsciiCompareNoCase(AsciiText first, AsciiText second);

// Where the pattern first occurs, or null.
const CHAR16* WideStrFind(Text text, Text pattern);

// Without the given characters at the start, at the end, and at both.
Text TrimStart(Text text, Text characters = u" ");
Text TrimEnd(Text text, Text characters = u" ");
Text Trim(Text text, Text characters = u" ");

// Takes the text in front of the next separator, and the separator, off the rest; without one, all of the rest.
template <class Char>
constexpr std::basic_string_view<Char> TakeField(std::basic_string_view<Char>& rest, Char separator) {
  const auto field = rest.substr(0, rest.find(separator));
  rest.remove_prefix(field.size() < rest.size() ? field.size() + 1 : field.size());
  return field;
}

}  // namespace lumvo::inline base
