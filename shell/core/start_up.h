// What the shell does and says between being set up and its first prompt.
#pragma once

#include "shell/core/syntax/startup_options.h"

namespace lumvo::shell::core {

// From the load options and the variable "ShellOpt".
Result<Vector<String>> ReadOwnArguments();

void PrintBanner();

// The built-in aliases, and the variables that describe the shell.
Result<void> PublishDescription();

// The start command, or else the countdown and "startup.nsh".
Result<void> RunStartCommandOrScript(const StartupOptions& options);

}  // namespace lumvo::shell::core
