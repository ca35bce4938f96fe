// for: begins each pass of a loop over a set of items or a range of numbers.
#include "shell/commands/script/commands.h"
#include "shell/commands/script/flow.h"
#include "shell/lib/collation.h"
#include "shell/lib/file_list.h"
#include "shell/lib/numbers.h"

namespace lumvo::shell::commands::script {
namespace {

using Words = std::span<const TerminatedText>;

struct Range {
  int64_t next;
  int64_t end;
  int64_t step;
};

struct ForLoopState final : ScriptLineData {
  // The variable's value for the next pass; nothing at the loop's end.
  Result<std::optional<String>> Advance() {
    if (next_item < items.size()) return std::optional(std::move(items[next_item++]));
    if (range.step == 0 || (range.step > 0 ? range.next > range.end : range.next < range.end)) return std::nullopt;
    return std::optional(TRY(FormatText(u"%d", std::exchange(range.next, range.next + range.step))));
  }

  String variable;
  bool remove_when_done = false;
  Vector<String> items;
  size_t next_item = 0;
  Range range{};
};

LoopVariable* FindLoopVariable(ScriptRecord& script, Text name) {
  return script.loop_variables.FindIf([name](const LoopVariable& variable) { return variable.name == name; });
}

Result<void> SetLoopVariable(ScriptRecord& script, Text name, String value) {
  if (FindLoopVariable(script, name) == nullptr) TRY(script.loop_variables.Append({TRY(String::From(name)), {}}));
  FindLoopVariable(script, name)->value = std::move(value);
  return {};
}

void RemoveLoopVariable(ScriptRecord& script, Text name) {
  script.loop_variables.EraseIf([name](const LoopVariable& variable) { return variable.name == name; });
}

Result<void> AppendItems(Vector<String>& items, Text word) {
  if (HasWildcard(word)) {
    Result<FileList> matches = OpenFilesByPattern(word);
    if (matches.Status() == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
    if (!matches) return items.Append(TRY(String::From(word)));
    for (FileEntry& match : *matches) TRY(items.Append(std::move(match.full_name)));
    return {};
  }
  const bool quoted = word.size() > 1 && word.starts_with(u'"') && word.ends_with(u'"');
  return items.Append(TRY(String::From(quoted ? word.substr(1, word.size() - 2) : word)));
}

bool LooksLikeRangeNumber(Text word) {
  constexpr size_t kMostDigits = 6;
  if (word.starts_with(u'-')) word.remove_prefix(1);
  return word.size() <= kMostDigits && IsDecimalDigit(CharAt(word, 0));
}

// Takes the next number, and the blanks in front of it, off the rest.
Result<int64_t> ReadRangeNumber(Text& rest) {
  rest = TrimStart(rest);
  const Text word = rest.substr(0, rest.find(u' '));
  rest.remove_prefix(word.size());
  if (!LooksLikeRangeNumber(word)) return EFI_INVALID_PARAMETER;
  const bool negative = word.starts_with(u'-');
  const auto magnitude = static_cast<int64_t>(TextToUintn(word.substr(negative ? 1 : 0)));
  return negative ? -magnitude : magnitude;
}

// "(start end)" or "(start end step)".
Result<Range> ParseRange(Text text) {
  const size_t closing = text.find(u')');
  if (!text.starts_with(u'(') || closing == Text::npos || !Trim(text.substr(closing + 1)).empty()) {
    return EFI_INVALID_PARAMETER;
  }
  Text rest = text.substr(1, closing - 1);
  const int64_t start = TRY(ReadRangeNumber(rest));
  const int64_t end = TRY(ReadRangeNumber(rest));
  if (Trim(rest).empty()) return Range{start, end, start < end ? 1 : -1};
  const int64_t step = TRY(ReadRangeNumber(rest));
  if (!rest.empty()) return EFI_INVALID_PARAMETER;
  return Range{start, end, step};
}

Result<Range> ReadRange(Words words, size_t line_number) {
  String text;
  for (const Text word : words) {
    if (text.View().contains(u')')) return EFI_INVALID_PARAMETER;
    if (!text.empty()) TRY(text.Append(u' '));
    TRY(text.Append(word));
  }
  const Result<Range> range = ParseRange(text);
  return range ? range : Fail(EFI_INVALID_PARAMETER, kBadLoopArgument, text, line_number);
}

// The words are "in" or "run" and all that follows.
Result<void> ReadSetOrRange(ForLoopState& state, Words words, size_t line_number) {
  if (EqualsNoCase(words[0], u"in")) {
    for (const Text word : words.subspan(1)) TRY(AppendItems(state.items, word));
  } else if (EqualsNoCase(words[0], u"run")) {
    state.range = TRY(ReadRange(words.subspan(1), line_number));
  } else {
    return Fail(EFI_INVALID_PARAMETER, kBadLoopArgument, words[0], line_number);
  }
  return {};
}

bool IsLoopVariableName(Text name) {
  return name.size() == 2 && name[0] == u'%' && WideCharUpper(name[1]) >= u'A' && WideCharUpper(name[1]) <= u'Z';
}

// How many words stand on the for line where its variable was written, now that this has a value.
size_t WordsInPlaceOf(const LoopVariable* variable) {
  if (variable == nullptr) return 1;
  size_t count = 0;
  for (Text rest = Trim(variable->value); !rest.empty(); rest = TrimStart(rest), ++count) TakeField(rest, u' ');
  return count;
}

Result<void> SetUpLoop(const Invocation& call, ScriptRecord& script) {
  ScriptLine& line = script.CurrentLine();
  // A loop that was left by goto still has its variable, which has been replaced on this line too.
  const auto* left = static_cast<const ForLoopState*>(line.data.Get());
  const size_t keyword = 1 + (left == nullptr ? 1 : WordsInPlaceOf(FindLoopVariable(script, left->variable)));
  if (call.Argv().size() < keyword + 2) return call.TooFewArguments();
  if (!FindScriptTag(script, kEndOfLoop)) return FailUnmatched(EFI_DEVICE_ERROR, u"EndFor", u"For");
  const Text variable = left == nullptr ? call.Argv()[1] : left->variable.View();
  if (!IsLoopVariableName(variable)) return Fail(EFI_INVALID_PARAMETER, kBadLoopVariable, variable);

  Box<ForLoopState> state = TRY(MakeBox<ForLoopState>());
  TRY(state->variable.Assign(variable));
  state->remove_when_done = left == nullptr ? FindLoopVariable(script, variable) == nullptr : left->remove_when_done;
  TRY(ReadSetOrRange(*state, call.Argv().subspan(keyword), line.number));
  line.data = std::move(state);
  return {};
}

Result<void> EndLoop(ScriptRecord& script, const ForLoopState& state) {
  const std::optional<size_t> end = FindScriptTag(script, kEndOfLoop);
  if (!end) return FailUnmatched(EFI_DEVICE_ERROR, u"EndFor", u"For");
  if (state.remove_when_done) RemoveLoopVariable(script, state.variable);
  script.CurrentLine().data = nullptr;
  script.current_line = *end + 1;
  return {};
}

Result<void> ForCommandHandler(const Invocation& call) {
  ScriptRecord& script = *TRY(RequireScript(call.Name()));
  ScriptLine& line = script.CurrentLine();
  // Only the loop's endfor clears the flag again, so any other way back here starts the loop anew.
  if (std::exchange(line.reset, true) || !line.data) TRY(SetUpLoop(call, script));
  auto& state = static_cast<ForLoopState&>(*line.data);
  std::optional<String> value = TRY(state.Advance());
  return value ? SetLoopVariable(script, state.variable, std::move(*value)) : EndLoop(script, state);
}

}  // namespace

constinit const Command kForCommand{.name = u"for",
                                    .handler = ForCommandHandler,
                                    .manual = kForManual,
                                    .parsing = Parsing::kNone,
                                    .affects_last_error = false};

}  // namespace lumvo::shell::commands::script
