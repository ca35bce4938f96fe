// What the shell registers of the editors.
#include "shell/commands/debug/editors/commands.h"

namespace lumvo::shell::commands::debug::editors {
namespace {

constexpr const Command* kCommands[] = {&kEditCommand, &kHexeditCommand};

}  // namespace

constinit const CommandSet kCommandSet = DebugFamily("9B3F6A0E-51C2-4E7D-A8F4-2C6D13E95B70"_guid, texts, kCommands);

}  // namespace lumvo::shell::commands::debug::editors
