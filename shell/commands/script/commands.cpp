// What the shell registers of this family.
#include "shell/commands/script/commands.h"

namespace lumvo::shell::commands::script {
namespace {

// Gathers the script commands into one table and offers it to the shell as a set, together with
// the texts and the messages for wrong arguments that they share.
constexpr const Command* kCommands[] = {&kElseCommand, &kEndforCommand, &kEndifCommand, &kExitCommand, &kForCommand,
                                        &kGotoCommand, &kIfCommand,     &kShiftCommand, &kStallCommand};

}  // namespace

// A command missing from kCommands is not in this set.
constinit const CommandSet kCommandSet{
    .guid = "DEC5DAA4-6781-4820-9C63-A7B0E4F1DB31"_guid,
    .texts = texts,
    .unknown_flag = kUnknownFlag,
    .too_few_arguments = kTooFewArguments,
    .too_many_arguments = kTooManyArguments,
    .commands = kCommands,
};

}  // namespace lumvo::shell::commands::script
