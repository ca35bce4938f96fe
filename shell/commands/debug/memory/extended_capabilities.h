// The PCI Express extended capabilities, each as its fields and a dump of its bytes.
#pragma once

#include "shell/commands/debug/memory/configuration_space.h"

namespace lumvo::shell::commands::debug::memory {

// The maximum link width is that of the PCI Express capability, which one structure needs. Nothing for an ID that
// has no decoder.
void ExplainExtendedCapability(const ConfigurationSpace& space, ExtendedCapability capability,
                               unsigned maximum_link_width);

}  // namespace lumvo::shell::commands::debug::memory
