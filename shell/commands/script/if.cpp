// if: evaluates a condition, and skips the block when it is false.
#include "shell/commands/script/clause.h"
#include "shell/commands/script/commands.h"
#include "shell/commands/script/flow.h"
#include "shell/lib/collation.h"

namespace lumvo::shell::commands::script {
namespace {

using Words = std::span<const TerminatedText>;

bool EndsClause(Text word) {
  return EqualsNoCase(word, u"or") || EqualsNoCase(word, u"and") || EqualsNoCase(word, u"then");
}

// Takes as many words off the front as there are options among the first three.
ComparisonOptions TakeOptions(Words& words) {
  constexpr size_t kWordsSearched = 3;
  ComparisonOptions options;
  for (const Text word : words.first(std::min(words.size(), kWordsSearched))) {
    options.ignore_case |= EqualsNoCase(word, u"/i");
    options.numbers_as_text |= EqualsNoCase(word, u"/s");
  }
  words = words.subspan(size_t{options.ignore_case} + size_t{options.numbers_as_text});
  return options;
}

// Clauses are read only until the value is certain, which makes "and" and "or" group to the right.
Result<bool> EvaluateCondition(const Invocation& call) {
  Words words = call.Argv().subspan(1);
  const ComparisonOptions options = TakeOptions(words);
  for (bool value = false;;) {
    const auto length = static_cast<size_t>(std::ranges::find_if(words, EndsClause) - words.begin());
    if (length == words.size()) return FailUnmatched(EFI_INVALID_PARAMETER, u"Then", u"If");
    const Text joiner = words[length];
    const bool is_last = EqualsNoCase(joiner, u"then");
    if (length == 0 && !is_last) return Fail(EFI_INVALID_PARAMETER, kBadOperand, joiner);
    if (length > 0) value = TRY(EvaluateClause(words.first(length), options));

    words = words.subspan(length + 1);
    if (is_last && !words.empty()) return call.Fail(EFI_INVALID_PARAMETER, kTextAfterThen);
    if (is_last || value == EqualsNoCase(joiner, u"or")) return value;
  }
}

Result<void> SkipToElseOrEndif(const Invocation& call, ScriptRecord& script) {
  const std::optional<size_t> line = FindElseOrEndif(script);
  if (!line) return call.Fail(EFI_INVALID_PARAMETER, kBadSyntaxAfter, call.Argv().back());
  script.current_line = *line + 1;
  return {};
}

Result<void> IfCommandHandler(const Invocation& call) {
  ScriptRecord& script = *TRY(RequireScript(call.Name()));
  if (call.Argv().size() <= 2) return call.TooFewArguments();
  if (!FindScriptTag(script, kEndOfCondition)) return FailUnmatched(EFI_DEVICE_ERROR, u"EndIf", u"If");
  return TRY(EvaluateCondition(call)) ? EFI_SUCCESS : SkipToElseOrEndif(call, script);
}

}  // namespace

constinit const Command kIfCommand{.name = u"if",
                                   .handler = IfCommandHandler,
                                   .manual = kIfManual,
                                   .parsing = Parsing::kNone,
                                   .affects_last_error = false};

}  // namespace lumvo::shell::commands::script
