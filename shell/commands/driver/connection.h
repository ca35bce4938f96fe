// The work of connect and disconnect, which reconnect does one after the other.
#pragma once

#include "shell/lib/command.h"

namespace lumvo::shell::commands::driver {

// Each takes its handles and flags from the call, and reports under its own name.
Result<void> ConnectAsCalled(const Invocation& call);
Result<void> DisconnectAsCalled(const Invocation& call);

// Connects what each of the six console variables names; EFI_DEVICE_ERROR when one of them leads to nothing.
Result<void> ConnectAllConsoles();

}  // namespace lumvo::shell::commands::driver
