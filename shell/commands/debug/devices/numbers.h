// Numbers as the device commands take them.
#pragma once

#include "base/text/text.h"

namespace lumvo::shell::commands::debug::devices {

// Decimal digits, or hexadecimal ones after "0x"; nothing else.
Result<uint64_t> DecimalOrHexNumber(Text text);

}  // namespace lumvo::shell::commands::debug::devices
