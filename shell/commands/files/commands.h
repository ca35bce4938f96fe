// The commands for files, mappings, variables, the clock and the machine.
#pragma once

#include "shell/commands/files/files.texts.h"
#include "shell/lib/command.h"

namespace lumvo::shell::commands::files {

extern const CommandSet kCommandSet;

extern const Command kAttribCommand;
extern const Command kCdCommand;
extern const Command kCpCommand;
extern const Command kDateCommand;
extern const Command kLoadCommand;
extern const Command kLsCommand;
extern const Command kMapCommand;
extern const Command kMkdirCommand;
extern const Command kMvCommand;
extern const Command kParseCommand;
extern const Command kResetCommand;
extern const Command kRmCommand;
extern const Command kSetCommand;
extern const Command kTimeCommand;
extern const Command kTimezoneCommand;
extern const Command kVolCommand;

}  // namespace lumvo::shell::commands::files
