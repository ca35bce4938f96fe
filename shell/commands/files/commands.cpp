// What the shell registers of this family.
#include "shell/commands/files/commands.h"

namespace lumvo::shell::commands::files {
namespace {

constexpr const Command* kCommands[] = {&kAttribCommand, &kCdCommand,    &kCpCommand,       &kDateCommand,
                                        &kLoadCommand,   &kLsCommand,    &kMapCommand,      &kMkdirCommand,
                                        &kMvCommand,     &kParseCommand, &kResetCommand,    &kRmCommand,
                                        &kSetCommand,    &kTimeCommand,  &kTimezoneCommand, &kVolCommand};

constexpr AliasEntry kAliases[] = {{u"cd..", u"cd .."}, {u"cd\\", u"cd \\"}, {u"copy", u"cp"},
                                   {u"del", u"rm"},     {u"dir", u"ls"},     {u"md", u"mkdir"},
                                   {u"mount", u"map"},  {u"move", u"mv"},    {u"ren", u"mv"}};

}  // namespace

constinit const CommandSet kCommandSet{
    .guid = "F95A7CCC-4C55-4426-A7B4-DC8961950BAE"_guid,
    .texts = texts,
    .unknown_flag = kUnknownFlag,
    .too_few_arguments = kTooFewArguments,
    .too_many_arguments = kTooManyArguments,
    .commands = kCommands,
    .aliases = kAliases,
};

}  // namespace lumvo::shell::commands::files
