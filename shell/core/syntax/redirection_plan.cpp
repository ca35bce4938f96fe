// Finds the redirection tokens of a command line and their targets.
#include "shell/core/syntax/redirection_plan.h"

#include "shell/core/syntax/scanner.h"
#include "shell/lib/collation.h"
#include "shell/lib/paths.h"

namespace lumvo::shell::core {
namespace {

using enum TargetKind;

constexpr auto kInput = &RedirectionPlan::input;
constexpr auto kOutput = &RedirectionPlan::output;
constexpr auto kError = &RedirectionPlan::error;

struct Token {
  Text text;
  std::optional<RedirectionTarget> RedirectionPlan::* stream;
  TargetKind kind;
  bool append = false;
  bool yields = false;  // To an earlier token for the stream, instead of conflicting with it.
};

constexpr Token kTokens[] = {
    {u" 2>>v ", kError, kVariable, true},
    {u" 1>>v ", kOutput, kVariable, true},
    {.text = u" >>v ", .stream = kOutput, .kind = kVariable, .append = true, .yields = true},
    {.text = u" >v ", .stream = kOutput, .kind = kVariable, .yields = true},
    {u" 1>>a ", kOutput, kAsciiFile, true},
    {u" 1>> ", kOutput, kUnicodeFile, true},
    {u" >> ", kOutput, kUnicodeFile, true},
    {u" >>a ", kOutput, kAsciiFile, true},
    {u" 1>a ", kOutput, kAsciiFile},
    {u" >a ", kOutput, kAsciiFile},
    {u" 2>> ", kError, kUnicodeFile, true},
    {u" 2>v ", kError, kVariable},
    {u" 1>v ", kOutput, kVariable},
    {u" 2>a ", kError, kAsciiFile},
    {u" 2> ", kError, kUnicodeFile},
    {u" 1> ", kOutput, kUnicodeFile},
    {u" > ", kOutput, kUnicodeFile},
    {u" < ", kInput, kUnicodeFile},
    {u" <a ", kInput, kAsciiFile},
    {u" <v ", kInput, kVariable},
};

// A token begins with a blank, and no token holds a quote.
size_t FindToken(Text line, Text token, size_t from = 0) {
  for (size_t blank = FindUnquoted(line, u' ', from); blank != Text::npos;
       blank = FindUnquoted(line, u' ', blank + 1)) {
    if (line.substr(blank).starts_with(token)) return blank;
  }
  return Text::npos;
}

Text IsolateFirstWord(Text text) {
  if (text.starts_with(kQuote)) return text.substr(1, text.find(kQuote, 1) - 1);
  return text.substr(0, FindUnquoted(text, u' '));
}

Text IsolateFirstWordOrVariable(Text text) {
  if (text.starts_with(u'%')) text = text.substr(1, text.find(u'%', 1) - 1);
  return IsolateFirstWord(text);
}

Result<String> TargetName(Text behind_token, TargetKind kind) {
  const Text text = TrimStart(behind_token);
  const bool is_next_token =
      std::ranges::any_of(kTokens, [&](const Token& token) { return text.starts_with(token.text.substr(1)); });
  String name = TRY(CopyWithoutQuotes(kind == kVariable ? IsolateFirstWordOrVariable(text) : IsolateFirstWord(text)));
  if (is_next_token || TrimBlanks(name).empty()) return EFI_INVALID_PARAMETER;
  return name;
}

bool AreSame(const std::optional<RedirectionTarget>& first, const std::optional<RedirectionTarget>& second) {
  return first && second && (first->kind == kVariable) == (second->kind == kVariable) &&
         EqualsNoCase(first->name, second->name);
}

}  // namespace

Result<RedirectionPlan> PlanRedirections(Text line) {
  RedirectionPlan plan{.command = line};
  if (line.find_first_of(u"<>") == Text::npos) return plan;

  for (const Token& token : kTokens) {
    std::optional<RedirectionTarget>& target = plan.*token.stream;
    const size_t position = FindToken(line, token.text);
    if (position == Text::npos || (target && token.yields)) continue;
    if (FindToken(line, token.text, position + 1) != Text::npos) return EFI_NOT_FOUND;
    if (target) return EFI_INVALID_PARAMETER;
    target = {TRY(TargetName(line.substr(position + token.text.size()), token.kind)), token.kind, token.append};
    plan.command = plan.command.substr(0, position);
  }
  if (AreSame(plan.input, plan.output) || AreSame(plan.input, plan.error) || AreSame(plan.output, plan.error)) {
    return EFI_INVALID_PARAMETER;
  }
  return plan;
}

}  // namespace lumvo::shell::core
