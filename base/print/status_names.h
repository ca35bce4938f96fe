// What %r calls each status.
#pragma once

#include "base/text/text.h"

namespace lumvo::inline base {

// Empty for a status that has no name.
AsciiText StatusName(EFI_STATUS status);

}  // namespace lumvo::inline base
