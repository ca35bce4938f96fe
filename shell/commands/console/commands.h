// The commands for the console and for help.
#pragma once

#include "shell/commands/console/console.texts.h"
#include "shell/lib/command.h"

namespace lumvo::shell::commands::console {

extern const CommandSet kCommandSet;

extern const Command kAliasCommand;
extern const Command kClsCommand;
extern const Command kEchoCommand;
extern const Command kGetmtcCommand;
extern const Command kHelpCommand;
extern const Command kPauseCommand;
extern const Command kTouchCommand;
extern const Command kTypeCommand;
extern const Command kVerCommand;

}  // namespace lumvo::shell::commands::console
