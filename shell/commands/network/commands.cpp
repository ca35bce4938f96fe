// What the shell registers of this family: a set for each IP version.
#include "shell/commands/network/commands.h"

namespace lumvo::shell::commands::network {
namespace {

constexpr const Command* kCommands[] = {&kIfconfigCommand, &kPingCommand};
constexpr const Command* kIpv6Commands[] = {&kIfconfig6Command, &kPing6Command};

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

// Both commands read their own arguments, so the frame's messages of the first set are never shown for them.
constinit const CommandSet kIpv6CommandSet{
    .guid = "0174B2B5-F505-4B12-AA60-59DFF8D6EA37"_guid,
    .texts = network6_texts,
    .unknown_flag = kInvalidArgument,
    .too_few_arguments = kTooFewArguments,
    .too_many_arguments = kTooManyArguments,
    .commands = kIpv6Commands,
    .profile = u"network2",
};

}  // namespace lumvo::shell::commands::network
