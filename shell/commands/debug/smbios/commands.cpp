// What the shell registers of this family.
#include "shell/commands/debug/smbios/commands.h"

#include "shell/commands/debug/family.h"

namespace lumvo::shell::commands::debug::smbios {
namespace {

constexpr const Command* kCommands[] = {&kSmbiosviewCommand};

}  // namespace

constinit const CommandSet kCommandSet = DebugFamily("7B0C9E4A-61D3-4F25-9A8E-3C52D1F0B6A7"_guid, texts, kCommands);

}  // namespace lumvo::shell::commands::debug::smbios
