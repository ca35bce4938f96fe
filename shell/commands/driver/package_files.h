// The half of drvcfg that moves HII package lists between the database and a file.
#pragma once

#include "shell/lib/command.h"

namespace lumvo::shell::commands::driver {

// With a device, its list is replaced by the file's first. Without one, each list goes to the device that it names.
Result<void> ImportPackages(const Invocation& call, Text file_name, EFI_HANDLE device);

// The device's list or, without one, all lists.
Result<void> ExportPackages(const Invocation& call, Text file_name, EFI_HANDLE device);

}  // namespace lumvo::shell::commands::driver
