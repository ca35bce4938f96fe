// Splits command lines at their unquoted blanks.
#include "shell/core/syntax/arguments.h"

#include "shell/core/syntax/scanner.h"

namespace lumvo::shell::core {

Result<String> TakeNextArgument(Text& rest, Quotes quotes) {
  rest = TrimStart(rest);
  if (rest.empty()) return EFI_INVALID_PARAMETER;
  const Text typed = rest.substr(0, FindUnquoted(rest, u' '));
  rest.remove_prefix(typed.size());

  String argument = TRY(String::From(typed));
  size_t length = 0;
  bool quoted = false;
  for (size_t position = 0; position < typed.size(); ++position) {
    if (typed[position] == kQuote) {
      quoted = !quoted;
      if (quotes == Quotes::kStrip) continue;
    } else if (typed[position] == kEscape && ++position == typed.size()) {
      break;
    }
    argument[length++] = typed[position];
  }
  if (quoted) return EFI_NOT_FOUND;
  argument.Truncate(length);
  return argument;
}

Result<Vector<String>> BuildArgumentVector(Text line, Quotes quotes) {
  Vector<String> arguments;
  for (Text rest = TrimBlanks(line); !rest.empty();) {
    Result<String> argument = TakeNextArgument(rest, quotes);
    if (argument.Status() == EFI_NOT_FOUND) return EFI_INVALID_PARAMETER;
    TRY(arguments.Append(TRY(std::move(argument))));
  }
  return arguments;
}

}  // namespace lumvo::shell::core
