// The shell from its start to its exit.
#pragma once

#include "shell/lib/command.h"

namespace lumvo::shell::core {

// Gives the exit code when an exit was requested, and otherwise how starting up ended.
EFI_STATUS ShellMainEntry(std::span<const CommandSet* const> command_sets);

}  // namespace lumvo::shell::core
