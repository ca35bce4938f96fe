// What the shell registers of this family.
#include "shell/commands/network/commands.h"

namespace lumvo::shell::commands::network {
namespace {

constexpr const Command* kCommands[] = {&kIfconfigCommand, &kPingCommand};

}  // namespace

constinit const CommandSet kCommandSet{
    .guid = "F3D301BB-F4A5-45A8-B0B7-FA999C6237AE"_guid,
    .texts = texts,
    .unknown_flag = kInvalidArgument,
    .too_few_arguments = kTooFewArguments,
    .too_many_arguments = kTooManyArguments,
    .commands = kCommands,
    .profile = u"network1",
};

}  // namespace lumvo::shell::commands::network
