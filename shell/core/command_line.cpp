// Expands command lines, and finds out what their first word is.
#include "shell/core/command_line.h"

#include "shell/core/syntax/arguments.h"
#include "shell/core/syntax/expansion.h"
#include "shell/core/syntax/scanner.h"
#include "shell/lib/aliases.h"
#include "shell/lib/collation.h"
#include "shell/lib/environment.h"
#include "shell/lib/files.h"
#include "shell/lib/paths.h"
#include "shell/lib/registry.h"
#include "shell/lib/script.h"

namespace lumvo::shell::core {
namespace {

constexpr Text kScriptExtension = u".NSH";
constexpr Text kExtensions[] = {u"", kScriptExtension, u".EFI"};
constexpr Text kFlowKeywords[] = {u"for", u"endfor", u"if", u"else", u"endif", u"goto"};

Result<String> WithAliasReplaced(Text line) {
  const Text word = line.substr(0, line.find(u' '));
  if (IsKnownCommand(word)) return String::From(line);
  const Result<Alias> alias = LookupAlias(word);
  if (alias.Status() == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
  return String::Join({alias ? alias->command_text.View() : word, line.substr(word.size())});
}

Result<void> ReplaceVariables(String& line) {
  for (const EnvironmentEntry& variable : Environment()) {
    if (!line.View().contains(variable.name.View())) continue;
    TRY(ReplaceReference(line, TRY(String::Join({u"%", variable.name, u"%"})), variable.value));
  }
  if (const ScriptRecord* script = TopScriptRecord()) {
    for (const LoopVariable& variable : script->loop_variables)
      TRY(ReplaceReference(line, variable.name, variable.value));
  }
  RemoveUnsetVariables(line);
  return UnescapePercentSigns(line);
}

Result<String> FindCommandFile(Text name) {
  for (const Text extension : kExtensions) {
    Result<String> file = FindFileAlongPath(TRY(String::Join({name, extension})));
    if (file.Status() != EFI_NOT_FOUND) return file;
  }
  return EFI_NOT_FOUND;
}

}  // namespace

Result<String> ExpandCommandLine(Text line) {
  String expanded = TRY(WithAliasReplaced(TrimBlanks(line)));
  if (expanded.View().contains(u'%')) TRY(ReplaceVariables(expanded));
  const Text trimmed = TrimBlanks(expanded);
  return String::Join({TRY(AsksForHelp(trimmed)) ? u"help " : u"", trimmed});
}

Result<CommandWord> ClassifyCommandWord(Text line) {
  using enum CommandType;
  Text rest = line;
  Result<String> first = TakeNextArgument(rest);
  if (first.Status() == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
  if (!first) return CommandWord{kUnrecognised, TRY(String::From(line))};

  String& word = *first;
  if (IsKnownCommand(word)) return CommandWord{kInternal, std::move(word)};
  if (word.View().ends_with(u':')) {
    const bool is_mapping = word == MappingOf(word) && !word.View().contains(u' ');
    return CommandWord{is_mapping ? kMappingChange : kUnrecognised, std::move(word)};
  }
  Result<String> file = FindCommandFile(word);
  if (file.Status() == EFI_NOT_FOUND) return CommandWord{kUnrecognised, std::move(word)};
  TRY(file.Status());
  const bool is_script = file->size() > kScriptExtension.size() && EndsWithNoCase(*file, kScriptExtension);
  return CommandWord{is_script ? kScript : kImage, std::move(word), std::move(*file)};
}

bool IsScriptFlowKeyword(Text word) {
  return std::ranges::any_of(kFlowKeywords, [word](Text keyword) { return EqualsNoCase(word, keyword); });
}

}  // namespace lumvo::shell::core
