// The interactive part of the shell.
#pragma once

#include "shell/core/console/recorder.h"

namespace lumvo::shell::core {

// Runs the lines of the standard input until an exit is requested or, if that is a file, to its end.
Result<void> RunPromptLoop(ConsoleRecorder& recorder);

}  // namespace lumvo::shell::core
