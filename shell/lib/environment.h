// The environment variables. They live in the variable store, and are read from a copy in memory. Names are exact.
#pragma once

#include "shell/lib/stored_text.h"

namespace lumvo::shell::inline lib {

inline constexpr TerminatedText kCurrentDirectoryVariable = u"cwd";
inline constexpr TerminatedText kSearchPathVariable = u"path";

struct EnvironmentEntry {
  String name;
  String value;
  uint32_t attributes;
};

using EnvironmentList = Vector<EnvironmentEntry>;

// Every variable, until the next call of anything here.
std::span<const EnvironmentEntry> Environment();

// EFI_NOT_FOUND for a variable that is not set.
Result<String> ReadEnvVariable(Text name, uint32_t* attributes = nullptr);

// An empty value deletes the variable. The first is for users and programs, and refuses the names that the shell
// maintains with EFI_INVALID_PARAMETER; the second is for the shell.
Result<void> SetEnvService(Text name, Text value, Lifetime lifetime);
Result<void> SetEnvironmentValue(Text name, Text value, Lifetime lifetime = Lifetime::kVolatile);

// Makes "nonesting" a name that users may set.
void AllowNoNestingChanges();

// One that does not exist counts as volatile.
Result<bool> IsVariableVolatile(TerminatedText name);

// Sets "debuglasterror" and "lasterror".
void PublishLastError(uint64_t code);

// What the store holds now.
Result<EnvironmentList> LoadEnvironmentList();

// Makes the copy in memory anew, and drops it.
Result<void> ReloadEnvironment();
void FreeEnvironmentList();

// Makes the environment exactly these variables. After a failure it goes on, and gives the first.
Result<void> ReplaceEnvironment(const EnvironmentList& variables);

// The same from "name=value" texts, up to a null or a text without '='; all are volatile.
Result<void> ApplyEnvironmentStrings(const CHAR16* const* strings);

}  // namespace lumvo::shell::inline lib
