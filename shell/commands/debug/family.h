// The debug commands come in families, each with texts of its own. They share a profile, a help file and the messages
// of debug.texts.
#pragma once

#include "shell/commands/debug/debug.texts.h"
#include "shell/lib/command.h"

namespace lumvo::shell::commands::debug {

constexpr CommandSet DebugFamily(const EFI_GUID& guid, TextTable& family_texts,
                                 std::span<const Command* const> commands, std::span<const AliasEntry> aliases = {}) {
  return {
      .guid = guid,
      .texts = family_texts,
      .unknown_flag = kUnknownFlag,
      .too_few_arguments = kTooFewArguments,
      .too_many_arguments = kTooManyArguments,
      .commands = commands,
      .aliases = aliases,
      .profile = u"Debug1",
      .help_file = u"Debug1Commands",
  };
}

// Has no commands: it registers the shared messages.
inline constexpr CommandSet kCommandSet = DebugFamily("25F200AA-D3CB-470A-BF51-E7D162D22E6F"_guid, texts, {});

}  // namespace lumvo::shell::commands::debug
