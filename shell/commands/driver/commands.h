// The commands that show and steer the driver model.
#pragma once

#include "shell/commands/driver/driver.texts.h"
#include "shell/lib/command.h"

namespace lumvo::shell::commands::driver {

extern const CommandSet kCommandSet;

extern const Command kConnectCommand;
extern const Command kDevicesCommand;
extern const Command kDevtreeCommand;
extern const Command kDhCommand;
extern const Command kDisconnectCommand;
extern const Command kDriversCommand;
extern const Command kDrvcfgCommand;
extern const Command kDrvdiagCommand;
extern const Command kOpeninfoCommand;
extern const Command kReconnectCommand;
extern const Command kUnloadCommand;

}  // namespace lumvo::shell::commands::driver
