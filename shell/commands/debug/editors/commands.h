// The text editor and the hex editor.
#pragma once

#include "shell/commands/debug/editors/editors.texts.h"
#include "shell/commands/debug/family.h"

namespace lumvo::shell::commands::debug::editors {

extern const CommandSet kCommandSet;

extern const Command kEditCommand;
extern const Command kHexeditCommand;

}  // namespace lumvo::shell::commands::debug::editors
