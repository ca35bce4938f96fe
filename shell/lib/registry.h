// The commands that the shell knows: the built-in ones with their aliases and profiles, and those of drivers. Names
// compare without regard to case.
#pragma once

#include "shell/lib/command.h"
#include "uefi/protocol/shell_dynamic_command.h"

namespace lumvo::shell::inline lib {

struct CommandEntry {
  const Command* command;
  const CommandSet* set;
};

// Without its string package, none of a set's commands exist. A name that is already taken is passed over.
Result<void> RegisterCommandSet(const CommandSet& set);
void UnregisterCommandSets();

// Each in the order of its names.
std::span<const CommandEntry> RegisteredCommands();
std::span<const AliasEntry> BuiltInAliases();

// Such as ";Driver1;Debug1;", or empty.
TerminatedText ProfileNames();

// Each gives null for none.
const CommandEntry* FindCommand(Text name);
EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL* LookUpDynamicCommand(Text name);

Result<Vector<EFI_SHELL_DYNAMIC_COMMAND_PROTOCOL*>> ListDynamicCommands();

inline bool IsKnownCommand(Text name) { return FindCommand(name) != nullptr || LookUpDynamicCommand(name) != nullptr; }

// Whether the name is a built-in alias, or the command text of one.
bool IsBuiltInAlias(Text name);

}  // namespace lumvo::shell::inline lib
