// Runs command lines: from the prompt, from scripts, from Execute, and the sides of pipes.
#pragma once

#include "base/text/string.h"

namespace lumvo::shell::core {

// The result says whether the line could be run, and whether a script may go on; failures are reported on the console.
// The command status, which a script and a change of mapping leave alone, says how the command itself ended: as an
// error for a built-in command, and as a bare 32-bit code for a program.
Result<void> DispatchCommandLine(Text line, EFI_STATUS* command_status = nullptr);

}  // namespace lumvo::shell::core
