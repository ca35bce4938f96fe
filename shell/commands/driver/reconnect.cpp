// reconnect: disconnects, and connects again.
#include "shell/commands/driver/commands.h"
#include "shell/commands/driver/connection.h"

namespace lumvo::shell::commands::driver {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-r"}};

// With -r the consoles come back before anything else does, so that the results can be seen.
Result<void> ReconnectCommandHandler(const Invocation& call) {
  TRY(DisconnectAsCalled(call));
  return ConnectAsCalled(call);
}

}  // namespace

constinit const Command kReconnectCommand{u"reconnect", ReconnectCommandHandler, kReconnectManual, kFlags};

}  // namespace lumvo::shell::commands::driver
