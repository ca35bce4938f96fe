// Runs script files.
#pragma once

#include "base/text/text.h"

namespace lumvo::shell::core {

// The command line gives the script's arguments. A line that fails stops the script, but is no failure of this.
Result<void> InterpretScriptFile(Text path, Text command_line);

// What stands in front of a typed line, and of a script's line that is echoed.
void PrintPrompt();

}  // namespace lumvo::shell::core
