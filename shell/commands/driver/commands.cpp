// What the shell registers of this family.
#include "shell/commands/driver/commands.h"

namespace lumvo::shell::commands::driver {
namespace {

constexpr const Command* kCommands[] = {&kConnectCommand,    &kDevicesCommand,   &kDevtreeCommand, &kDhCommand,
                                        &kDisconnectCommand, &kDriversCommand,   &kDrvcfgCommand,  &kDrvdiagCommand,
                                        &kOpeninfoCommand,   &kReconnectCommand, &kUnloadCommand};

}  // namespace

constinit const CommandSet kCommandSet{
    .guid = "0AF0B742-63EC-45BD-8DB6-71AD7F2FE8E8"_guid,
    .texts = texts,
    .unknown_flag = kUnknownFlag,
    .too_few_arguments = kTooFewArguments,
    .too_many_arguments = kTooManyArguments,
    .commands = kCommands,
    .profile = u"Driver1",
    .help_file = u"Driver1Commands",
};

}  // namespace lumvo::shell::commands::driver
