// Runs command lines: from the prompt, from scripts, from Execute, and the sides of pipes.
#pragma once

#include "base/text/string.h"

namespace lumvo::shell::core {

// How a command line ended.
struct LineOutcome {
  // A line that failed before its command could end; TRY passes these on.
  LineOutcome(EFI_STATUS failure) : line(failure) {}
  LineOutcome(Result<void> line = {}, EFI_STATUS command = EFI_SUCCESS) : line(line), command(command) {}

  // Whether the line could be run, and whether a script may go on; failures are reported on the console.
  Result<void> line;
  // How the command itself ended: as an error for a built-in command, and as a bare 32-bit code for a program. A
  // script and a change of mapping leave it at success.
  EFI_STATUS command = EFI_SUCCESS;
};

LineOutcome RunCommandLine(Text line);

// For those that only ask whether the line could be run.
inline Result<void> DispatchCommandLine(Text line) { return RunCommandLine(line).line; }

}  // namespace lumvo::shell::core
