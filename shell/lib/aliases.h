// Aliases: words that stand for a command text. They live in the variable store under their lower-case names.
#pragma once

#include <optional>

#include "shell/lib/stored_text.h"

namespace lumvo::shell::inline lib {

struct Alias {
  String command_text;
  Lifetime lifetime;
};

// EFI_NOT_FOUND for a word that is no alias.
Result<Alias> LookupAlias(Text alias);

Result<Vector<String>> ListAliases();

// Without an alias, the one that the command text names is deleted. EFI_ACCESS_DENIED for a built-in alias and, unless
// it is to be replaced, for one that exists.
Result<void> SetAliasService(TerminatedText command_text, std::optional<Text> alias, bool replace, Lifetime lifetime);

// Without those checks.
Result<void> WriteAliasVariable(TerminatedText command_text, Text alias, Lifetime lifetime);

}  // namespace lumvo::shell::inline lib
