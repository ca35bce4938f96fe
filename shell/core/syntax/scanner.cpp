// The one scanner that knows about carets and quotes.
#include "shell/core/syntax/scanner.h"

namespace lumvo::shell::core {

size_t FindUnescapedCharOf(Text text, Text characters, size_t from) {
  for (size_t position = from; position < text.size(); ++position) {
    if (text[position] == kEscape) {
      ++position;
    } else if (characters.contains(text[position])) {
      return position;
    }
  }
  return Text::npos;
}

size_t FindUnquoted(Text text, CHAR16 character, size_t from) {
  const CHAR16 wanted[] = {character, kQuote};
  for (;;) {
    const size_t found = FindUnescapedCharOf(text, Text(wanted, std::size(wanted)), from);
    if (found == Text::npos || text[found] == character) return found;
    const size_t closing = FindUnescapedCharOf(text, u"\"", found + 1);
    from = (closing == Text::npos ? found : closing) + 1;
  }
}

size_t FindUnescaped(Text text, Text pattern, size_t from) {
  size_t found = text.find(pattern, from);
  while (found != Text::npos && found > 0 && text[found - 1] == kEscape) found = text.find(pattern, found + 1);
  return found;
}

Result<String> CopyWithReplace(Text text, Text pattern, Text replacement, Carets carets) {
  String copy;
  for (size_t from = 0;;) {
    const size_t found = carets == Carets::kProtect ? FindUnescaped(text, pattern, from) : text.find(pattern, from);
    TRY(copy.Append(text.substr(from, found - from)));
    if (found == Text::npos) return copy;
    TRY(copy.Append(replacement));
    from = found + pattern.size();
  }
}

PipeSplit SplitAtPipe(Text line) {
  const size_t pipe = FindUnquoted(line, u'|');
  const Text right = line.substr(pipe + 1);
  const bool ascii = right == u"a" || right.starts_with(u"a ");
  return {TrimBlanks(line.substr(0, pipe)), TrimBlanks(right.substr(ascii ? 1 : 0)), ascii};
}

}  // namespace lumvo::shell::core
