// The steps that rewrite a line before it runs. Each knows only the text that it is given.
#pragma once

#include "base/text/string.h"

namespace lumvo::shell::core {

// Replaces each occurrence of a reference, such as "%path%" or "%a", that has no caret in front of it.
Result<void> ReplaceReference(String& line, Text reference, Text value);

// Removes every "%name%" that is still there, as the name of no variable.
void RemoveUnsetVariables(String& line);

// Turns "^%" into "%".
Result<void> UnescapePercentSigns(String& line);

// Whether an argument begins with "-?".
Result<bool> AsksForHelp(Text line);

// A line of a script without its comment and leading blanks, and with the script's arguments for %0 to %9. A missing
// argument becomes a pair of quotes.
Result<String> PrepareScriptLine(Text line, std::span<const String> arguments);

}  // namespace lumvo::shell::core
