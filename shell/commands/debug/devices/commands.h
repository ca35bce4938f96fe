// The debug commands for variables and devices.
#pragma once

#include "shell/commands/debug/devices/devices.texts.h"
#include "shell/commands/debug/family.h"

namespace lumvo::shell::commands::debug::devices {

extern const CommandSet kCommandSet;

extern const Command kDblkCommand;
extern const Command kDmpstoreCommand;
extern const Command kLoadpciromCommand;
extern const Command kModeCommand;
extern const Command kSermodeCommand;
extern const Command kSetvarCommand;

}  // namespace lumvo::shell::commands::debug::devices
