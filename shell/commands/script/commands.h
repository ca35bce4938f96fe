// The commands that steer scripts.
#pragma once

#include "shell/commands/script/script.texts.h"
#include "shell/lib/command.h"

namespace lumvo::shell::commands::script {

// Declares the set of script commands and its members, so that the commands can be defined apart
// from the table that takes their addresses.
extern const CommandSet kCommandSet;

extern const Command kElseCommand;
extern const Command kEndforCommand;
extern const Command kEndifCommand;
extern const Command kExitCommand;
extern const Command kForCommand;
extern const Command kGotoCommand;
extern const Command kIfCommand;
extern const Command kShiftCommand;
extern const Command kStallCommand;

}  // namespace lumvo::shell::commands::script
