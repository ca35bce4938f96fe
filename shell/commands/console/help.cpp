// help: lists the commands, or shows the manual pages of those that match a name.
#include "shell/lib/help.h"

#include "shell/commands/console/commands.h"
#include "shell/lib/aliases.h"
#include "shell/lib/break.h"
#include "shell/lib/collation.h"
#include "shell/lib/registry.h"

namespace lumvo::shell::commands::console {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-usage"}, {u"-section", CommandFlagKind::kAllValues}, {u"-verbose"}, {u"-v"}};

constexpr TerminatedText kEveryCommand = u"*";

struct Request {
  TerminatedText wanted = kEveryCommand;
  SectionList sections = u"NAME";
  bool brief = true;
};

bool IsVerbose(const Invocation& call) { return call.HasFlag(u"-verbose") || call.HasFlag(u"-v"); }

SectionList ChooseSections(const Invocation& call) {
  if (call.HasFlag(u"-section")) return call.GetFlagValue(u"-section");
  if (call.HasFlag(u"-usage")) return u"NAME,SYNOPSIS";
  if (IsVerbose(call)) return std::nullopt;
  return u"NAME,SYNOPSIS,OPTIONS,DESCRIPTION,EXAMPLES";
}

Request ReadRequest(const Invocation& call) {
  if (call.Arguments().empty() && !call.HasFlag(u"-?")) return {};
  return {call.GetPositionalValue(1).value_or(call.Name()), ChooseSections(call), false};
}

Result<void> InsertSortedName(Vector<TerminatedText>& names, TerminatedText name) {
  if (name.empty()) return {};
  size_t place = names.size();
  while (place > 0 && CompareTextNoCase(names[place - 1], name) > 0) --place;
  return names.Insert(place, name);
}

Result<Vector<TerminatedText>> ListCommandNames() {
  Vector<TerminatedText> names;
  for (const CommandEntry& entry : RegisteredCommands()) TRY(InsertSortedName(names, entry.command->name));
  for (const auto* command : TRY(ListDynamicCommands())) TRY(InsertSortedName(names, command->CommandName));
  return names;
}

// The pattern may also be an alias of the command.
bool Selects(TerminatedText pattern, TerminatedText name) {
  if (MatchesPattern(name, pattern)) return true;
  const Result<Alias> alias = LookupAlias(pattern);
  return alias && MatchesPattern(name, alias->command_text);
}

EFI_STATUS FailWithoutHelp(Text name, EFI_STATUS cause) {
  return Fail(EFI_NOT_FOUND, cause == EFI_DEVICE_ERROR ? kMalformedHelp : kNoHelpFound, name);
}

// A command without a page of its own may be served by a driver's command.
Result<void> ShowListedCommand(TerminatedText name, const Request& request) {
  if (ShowCommandManual(name, request.sections, request.brief)) return {};
  bool shown = false;
  EFI_STATUS last = EFI_NOT_FOUND;
  for (const auto* command : TRY(ListDynamicCommands())) {
    if (IsBreakRequested() || !Selects(name, command->CommandName)) continue;
    last = ShowCommandManual(command->CommandName, request.sections, request.brief).Status();
    if (EFI_ERROR(last)) Ignore(FailWithoutHelp(command->CommandName, last));
    shown |= !EFI_ERROR(last);
  }
  return shown ? EFI_SUCCESS : FailWithoutHelp(name, last);
}

Result<void> ShowManuals(const Request& request) {
  bool found = false;
  for (const TerminatedText name : TRY(ListCommandNames())) {
    if (IsBreakRequested()) break;
    if (Selects(request.wanted, name) && ShowListedCommand(name, request)) found = true;
  }
  if (found) return {};
  // It may be a program's name.
  const Result<void> shown = ShowCommandManual(request.wanted, request.sections, false);
  return shown ? shown : FailWithoutHelp(request.wanted, shown.error());
}

Result<void> HelpCommandHandler(const Invocation& call) {
  if (call.HasFlag(u"-usage") && call.HasFlag(u"-section") && IsVerbose(call)) {
    return call.Fail(EFI_INVALID_PARAMETER, kParametersConflict);
  }
  if (call.Arguments().size() > 1) return call.TooManyArguments();
  const Request request = ReadRequest(call);
  if (EqualsNoCase(request.wanted, u"special")) {
    Print(kSpecialCharacterHeading);
    PrintData(kSpecialCharacters);
    return {};
  }
  const Result<void> outcome = ShowManuals(request);
  if (request.wanted == kEveryCommand) Print(kHelpUsage);
  return outcome;
}

}  // namespace

constinit const Command kHelpCommand{u"help", HelpCommandHandler, kHelpManual, kFlags};

}  // namespace lumvo::shell::commands::console
