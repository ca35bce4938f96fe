// The network commands: ping and ifconfig of IPv4, and ping6 and ifconfig6 of IPv6, each pair a set of its own.
#pragma once

#include "shell/commands/network/network.texts.h"
#include "shell/commands/network/network6.texts.h"
#include "shell/lib/command.h"

namespace lumvo::shell::commands::network {

extern const CommandSet kCommandSet;
extern const CommandSet kIpv6CommandSet;

extern const Command kIfconfigCommand;
extern const Command kPingCommand;
extern const Command kIfconfig6Command;
extern const Command kPing6Command;

}  // namespace lumvo::shell::commands::network
