// What the shell registers of this family.
#include "shell/commands/debug/devices/commands.h"

namespace lumvo::shell::commands::debug::devices {
namespace {

constexpr const Command* kCommands[] = {&kDblkCommand, &kDmpstoreCommand, &kLoadpciromCommand,
                                        &kModeCommand, &kSermodeCommand,  &kSetvarCommand};

}  // namespace

constinit const CommandSet kCommandSet = DebugFamily("6D2F4B1E-93A7-4C58-B0E2-5A81C7D94F36"_guid, texts, kCommands);

}  // namespace lumvo::shell::commands::debug::devices
