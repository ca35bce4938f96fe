// The network commands of IPv4: ping and ifconfig.
#pragma once

#include "shell/commands/network/network.texts.h"
#include "shell/lib/command.h"

namespace lumvo::shell::commands::network {

extern const CommandSet kCommandSet;

extern const Command kIfconfigCommand;
extern const Command kPingCommand;

}  // namespace lumvo::shell::commands::network
