// What the shell registers of this family.
#include "shell/commands/debug/files/commands.h"

namespace lumvo::shell::commands::debug::files {
namespace {

constexpr const Command* kCommands[] = {&kCompCommand, &kEficompressCommand, &kEfidecompressCommand, &kSetsizeCommand};

}  // namespace

constinit const CommandSet kCommandSet = DebugFamily("78C7FCA8-454C-44AC-A429-C498AB9D7D70"_guid, texts, kCommands);

}  // namespace lumvo::shell::commands::debug::files
