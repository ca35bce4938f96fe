// An image that declares its own limit compiles this file again, and the linker takes that copy over the library's.
#include "base/print/console.h"

namespace lumvo::inline base {

size_t ConsolePrintLimit() { return LUMVO_CONSOLE_PRINT_LIMIT; }

}  // namespace lumvo::inline base
