// Keeps the lists of built-in commands and aliases.
#include "shell/lib/registry.h"

#include "base/services/protocol.h"
#include "shell/lib/collation.h"

namespace lumvo::shell::inline lib {
namespace {

struct Registry {
  Vector<const CommandSet*> sets;
  Vector<CommandEntry> commands;
  Vector<AliasEntry> aliases;
  String profile_names;
};

constinit Registry registry;

template <class Entry>
Result<void> InsertInOrder(Vector<Entry>& entries, Entry entry, auto name_of) {
  const auto* place = std::ranges::partition_point(
      entries, [&](const Entry& other) { return CompareTextNoCase(name_of(other), name_of(entry)) < 0; });
  return entries.Insert(static_cast<size_t>(place - entries.begin()), entry);
}

Result<void> AddProfile(Text profile) {
  String& names = registry.profile_names;
  if (!names.View().contains(profile)) names = TRY(String::Join({names.empty() ? u";" : names.View(), profile, u";"}));
  return {};
}

Result<void> RegisterCommand(const Command& command, const CommandSet& set) {
  if (IsKnownCommand(command.name)) return {};
  TRY(AddProfile(set.profile));
  return InsertInOrder(registry.commands, {&command, &set},
                       [](const CommandEntry& entry) { return entry.command->name; });
}

Result<void> AddBuiltInAlias(const AliasEntry& alias) {
  return InsertInOrder(registry.aliases, alias, [](const AliasEntry& entry) { return entry.alias; });
}

}  // namespace

Result<void> RegisterCommandSet(const CommandSet& set) {
  TRY(registry.sets.Append(&set));
  TRY(set.texts.Register(set.guid, ImageHandle()));
  for (const Command* command : set.commands) TRY(RegisterCommand(*command, set));
  for (const AliasEntry& alias : set.aliases) TRY(AddBuiltInAlias(alias));
  return {};
}

void UnregisterCommandSets() {
  while (!registry.sets.empty()) registry.sets.PopBack()->texts.Unregister();
  registry = {};
}

std::span<const CommandEntry> RegisteredCommands() { return registry.commands; }
std::span<const AliasEntry> BuiltInAliases() { return registry.aliases; }
TerminatedText ProfileNames() { return registry.profile_names; }

const CommandEntry* FindCommand(Text name) {
  return registry.commands.FindIf([&](const CommandEntry& entry) { return EqualsNoCase(entry.command->name, name); });
}

Result<Vector<EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL*>> ListDynamicCommands() {
  Vector<EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL*> commands;
  for (EFI_HANDLE handle : TRY(HandlesWith(EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL::kGuid))) {
    if (const auto command = ProtocolOn<EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL>(handle)) TRY(commands.Append(*command));
  }
  return commands;
}

EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL* LookUpDynamicCommand(Text name) {
  const auto commands = ListDynamicCommands();
  if (!commands) return nullptr;
  const auto* found =
      commands->FindIf([&](const auto* command) { return EqualsNoCase(TerminatedText(command->CommandName), name); });
  return found == nullptr ? nullptr : *found;
}

bool IsBuiltInAlias(Text name) {
  return std::ranges::any_of(registry.aliases, [&](const AliasEntry& entry) {
    return EqualsNoCase(entry.alias, name) || EqualsNoCase(entry.command_text, name);
  });
}

}  // namespace lumvo::shell::inline lib
