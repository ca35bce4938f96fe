// Formatted text on the system table's console.
#pragma once

#include "base/print/format.h"

namespace lumvo::inline base {

// One print is cut after this many characters: 8,000, unless the image declares a CONSOLE_PRINT_LIMIT of its own.
size_t ConsolePrintLimit();

// Gives the number of characters printed; 0 without memory, or when the console is absent or refuses the text.
size_t PrintToConsoleV(Text format, FormatArguments arguments);

template <class... Arguments>
size_t PrintToConsole(Format<Arguments...> format, const Arguments&... arguments) {
  return PrintToConsoleV(format.text, {arguments...});
}

}  // namespace lumvo::inline base
