// What the shell registers of this family.
#include "shell/commands/boot/commands.h"

namespace lumvo::shell::commands::boot {
namespace {

constexpr const Command* kCommands[] = {&kBcfgCommand};

}  // namespace

constinit const CommandSet kCommandSet{
    .guid = "5F5F605D-1583-4A2D-A6B2-EB12DAB4A2B6"_guid,
    .texts = texts,
    .unknown_flag = kUnknownFlag,
    .too_few_arguments = kTooFewArguments,
    .too_many_arguments = kTooManyArguments,
    .commands = kCommands,
    .profile = u"Debug1",
};

}  // namespace lumvo::shell::commands::boot
