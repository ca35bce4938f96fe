// Splitting a command line into its arguments.
#pragma once

#include "base/text/string.h"

namespace lumvo::shell::core {

enum class Quotes : uint8_t { kStrip, kKeep };

// Takes the first argument off the rest of a line, and the carets out of it. Only blanks separate, tabs do not.
// EFI_INVALID_PARAMETER when no argument is left, EFI_NOT_FOUND when a quote in it is never closed.
Result<String> TakeNextArgument(Text& rest, Quotes quotes = Quotes::kStrip);

// EFI_INVALID_PARAMETER when a quote is never closed.
Result<Vector<String>> BuildArgumentVector(Text line, Quotes quotes = Quotes::kStrip);

}  // namespace lumvo::shell::core
