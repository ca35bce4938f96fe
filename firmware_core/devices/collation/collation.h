// The Unicode collation protocol, for the languages that Latin-1 serves.
#pragma once

#include "base/text/text.h"

namespace lumvo::firmware_core::devices::collation {

// Without regard to case. In the pattern, * is any run of characters, ? is any one, and [abx-z] is one of a set.
bool MatchesPattern(Text text, Text pattern);

Result<void> Install(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::devices::collation
