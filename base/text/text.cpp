// Comparing, searching and trimming text.
#include "base/text/text.h"

namespace lumvo::inline base {
namespace {

template <class View>
int Compare(View first, View second, auto value_of) {
  for (size_t index = 0; index < first.size() || index < second.size(); ++index) {
    const int difference = value_of(CharAt(first, index)) - value_of(CharAt(second, index));
    if (difference != 0) return difference;
  }
  return 0;
}

constexpr auto kAsItIs = [](auto c) -> int { return c; };

}  // namespace

int WideStrCompare(Text first, Text second) { return Compare(first, second, kAsItIs); }

int WideStrCompareN(Text first, Text second, size_t count) {
  return WideStrCompare(first.substr(0, count), second.substr(0, count));
}

int WideCompareNoCase(Text first, Text second) { return Compare(first, second, WideCharUpper); }

int AsciiStrCompareN(AsciiText first, AsciiText second, size_t count) {
  return Compare(first.substr(0, count), second.substr(0, count), kAsItIs);
}

int AsciiCompareNoCase(AsciiText first, AsciiText second) {
  return Compare(first, second, [](char c) { return WideCharUpper(static_cast<uint8_t>(c)); });
}

const CHAR16* WideStrFind(Text text, Text pattern) {
  const size_t position = text.find(pattern);
  return position == Text::npos ? nullptr : text.data() + position;
}

Text TrimStart(Text text, Text characters) {
  while (!text.empty() && characters.contains(text.front())) text.remove_prefix(1);
  return text;
}

Text TrimEnd(Text text, Text characters) {
  while (!text.empty() && characters.contains(text.back())) text.remove_suffix(1);
  return text;
}

Text Trim(Text text, Text characters) { return TrimEnd(TrimStart(text, characters), characters); }

}  // namespace lumvo::inline base
