// The command that edits the boot and driver options.
#pragma once

#include "shell/commands/boot/boot.texts.h"
#include "shell/lib/command.h"

namespace lumvo::shell::commands::boot {

extern const CommandSet kCommandSet;

extern const Command kBcfgCommand;

}  // namespace lumvo::shell::commands::boot
