// What "dh -d" adds to a handle: as a controller its drivers, parents and children, as a driver what it manages.
#pragma once

#include "base/text/text.h"

namespace lumvo::shell::commands::driver {

void PrintDriverModelView(EFI_HANDLE handle, AsciiText language);

}  // namespace lumvo::shell::commands::driver
