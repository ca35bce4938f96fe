// Substitutes variables and script arguments in command lines.
#include "shell/core/syntax/expansion.h"

#include "shell/core/syntax/arguments.h"
#include "shell/core/syntax/scanner.h"

namespace lumvo::shell::core {
namespace {

constexpr size_t kScriptLineLimit = 7999;
constexpr size_t kPositionalParameters = 10;

bool IsVariableName(Text name) {
  return !name.empty() && !IsDecimalDigit(name.front()) && std::ranges::all_of(name, [](CHAR16 c) {
    return (WideCharUpper(c) >= u'A' && WideCharUpper(c) <= u'Z') || IsDecimalDigit(c) || c == u'_';
  });
}

Result<void> Replace(String& line, Text pattern, Text replacement, Carets carets) {
  if (line.View().contains(pattern)) line = TRY(CopyWithReplace(line, pattern, replacement, carets));
  return {};
}

Result<void> ReplaceParameter(String& line, size_t number, Text value) {
  const CHAR16 reference[] = {u'%', static_cast<CHAR16>(u'0' + number), 0};
  TRY(Replace(line, reference, value, Carets::kMeanNothing));
  line.Truncate(kScriptLineLimit);
  return {};
}

}  // namespace

Result<void> ReplaceReference(String& line, Text reference, Text value) {
  return Replace(line, reference, value, Carets::kProtect);
}

void RemoveUnsetVariables(String& line) {
  for (size_t from = 0;;) {
    const size_t opening = FindUnescaped(line, u"%", from);
    const size_t closing = opening == Text::npos ? opening : FindUnescaped(line, u"%", opening + 1);
    if (closing == Text::npos) return;

    // A reference does not reach across a quote.
    const size_t quote = FindUnescaped(line.View().substr(0, closing), u"\"", opening);
    if (quote != Text::npos) {
      from = quote;
    } else if (IsVariableName(line.View().substr(opening + 1, closing - opening - 1))) {
      line.Erase(opening, closing - opening + 1);
      from = opening;
    } else {
      from = closing + 1;
    }
  }
}

Result<void> UnescapePercentSigns(String& line) { return Replace(line, u"^%", u"%", Carets::kProtect); }

Result<bool> AsksForHelp(Text line) {
  while (line.contains(u'?')) {
    const Result<String> argument = TakeNextArgument(line);
    if (argument.Status() == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
    if (!argument) break;
    if (argument->View().starts_with(u"-?")) return true;
  }
  return false;
}

Result<String> PrepareScriptLine(Text line, std::span<const String> arguments) {
  String prepared =
      TRY(CopyWithReplace(WithoutComment(line.substr(0, kScriptLineLimit)), u"^:", u":", Carets::kMeanNothing));
  for (size_t number = std::min(arguments.size(), kPositionalParameters); number-- > 0;) {
    TRY(ReplaceParameter(prepared, number, arguments[number]));
  }
  for (size_t number = 1; number < kPositionalParameters; ++number) TRY(ReplaceParameter(prepared, number, u"\"\""));
  prepared.Erase(0, prepared.size() - TrimStart(prepared).size());
  return prepared;
}

}  // namespace lumvo::shell::core
