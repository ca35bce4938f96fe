// Searches the lines of a script by their first words.
#include "shell/commands/script/flow.h"

#include "shell/commands/script/commands.h"
#include "shell/lib/collation.h"

namespace lumvo::shell::commands::script {
namespace {

Text FirstWordOf(const ScriptLine& line) {
  const Text text = TrimStart(line.text, u" \t");
  return text.substr(0, text.find(u' '));
}

size_t DepthAfter(Text word, TagSearch search, size_t depth) {
  if (EqualsNoCase(word, search.opening)) return depth + 1;
  return depth > 0 && EqualsNoCase(word, search.closing) ? depth - 1 : depth;
}

}  // namespace

std::optional<size_t> FindScriptTag(const ScriptRecord& script, TagSearch search) {
  // A step back from the first line wraps around to beyond the last.
  const size_t step = search.backward ? SIZE_MAX : 1;
  size_t depth = 1;
  for (size_t index = script.current_line + step; index < script.lines.size(); index += step) {
    depth = DepthAfter(FirstWordOf(script.lines[index]), search, depth);
    if (depth == 0) return index;
  }
  return std::nullopt;
}

std::optional<size_t> FindElseOrEndif(const ScriptRecord& script) {
  size_t depth = 1;
  for (size_t index = script.current_line + 1; index < script.lines.size(); ++index) {
    const Text word = FirstWordOf(script.lines[index]);
    depth = DepthAfter(word, kEndOfCondition, depth);
    if (depth == 0 || (depth == 1 && EqualsNoCase(word, u"else"))) return index;
  }
  return std::nullopt;
}

std::optional<size_t> FindLabel(const ScriptRecord& script, Text name) {
  size_t depth = 0;
  for (size_t distance = 1; distance < script.lines.size(); ++distance) {
    const size_t index = (script.current_line + distance) % script.lines.size();
    const Text word = FirstWordOf(script.lines[index]);
    depth = DepthAfter(word, kEndOfLoop, depth);
    if (depth == 0 && word.starts_with(u':') && EqualsNoCase(word.substr(1), name)) return index;
  }
  return std::nullopt;
}

Result<ScriptRecord*> RequireScript(Text command) {
  if (ScriptRecord* script = TopScriptRecord()) return script;
  return Fail(EFI_UNSUPPORTED, kOutsideScript, command);
}

EFI_STATUS FailUnmatched(EFI_STATUS status, Text missing, Text statement) {
  return Fail(status, kNoMatchingStatement, missing, statement, TopScriptRecord()->CurrentLine().number);
}

}  // namespace lumvo::shell::commands::script
