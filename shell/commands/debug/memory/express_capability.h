// The PCI Express capability, explained register by register.
#pragma once

#include "shell/commands/debug/memory/configuration_space.h"

namespace lumvo::shell::commands::debug::memory {

// Stops with EFI_ABORTED at a break request.
Result<void> ExplainExpressCapability(const ConfigurationSpace& space, uint8_t offset);

// Of the Link Capabilities register; 0 when it is not there.
unsigned MaximumLinkWidth(const ConfigurationSpace& space, uint8_t offset);

}  // namespace lumvo::shell::commands::debug::memory
