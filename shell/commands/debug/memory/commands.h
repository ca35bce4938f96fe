// The debug commands that look at PCI functions, memory and ports.
#pragma once

#include "shell/commands/debug/family.h"
#include "shell/commands/debug/memory/memory.texts.h"

namespace lumvo::shell::commands::debug::memory {

extern const CommandSet kCommandSet;

extern const Command kDmemCommand;
extern const Command kMemmapCommand;
extern const Command kMmCommand;
extern const Command kPciCommand;

// All handles with the root bridge protocol; none is EFI_NOT_FOUND, with the message of each failure printed.
Result<Vector<EFI_HANDLE>> ListRootBridges(const Invocation& call);

}  // namespace lumvo::shell::commands::debug::memory
