// The SMBIOS viewer among the debug commands.
#pragma once

#include "shell/commands/debug/smbios/smbios.texts.h"
#include "shell/lib/command.h"

namespace lumvo::shell::commands::debug::smbios {

extern const CommandSet kCommandSet;

extern const Command kSmbiosviewCommand;

}  // namespace lumvo::shell::commands::debug::smbios
