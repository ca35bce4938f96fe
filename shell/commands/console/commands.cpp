// What the shell registers of this family.
#include "shell/commands/console/commands.h"

namespace lumvo::shell::commands::console {
namespace {

constexpr const Command* kCommands[] = {&kAliasCommand, &kClsCommand,   &kEchoCommand, &kGetmtcCommand, &kHelpCommand,
                                        &kPauseCommand, &kTouchCommand, &kTypeCommand, &kVerCommand};

constexpr AliasEntry kAliases[] = {{u"cat", u"type"}};

}  // namespace

constinit const CommandSet kCommandSet{
    .guid = "4344558D-4EF9-4725-B1E4-3376E8D6974F"_guid,
    .texts = texts,
    .unknown_flag = kUnknownFlag,
    .too_few_arguments = kTooFewArguments,
    .too_many_arguments = kTooManyArguments,
    .commands = kCommands,
    .aliases = kAliases,
};

}  // namespace lumvo::shell::commands::console
