// Starts programs, and runs command lines for them.
#pragma once

#include "base/device_path/device_path.h"
#include "base/text/text.h"

namespace lumvo::shell::core {

// "name=value" texts up to a null, which are the whole environment for one call; null leaves the environment alone.
using EnvironmentStrings = const CHAR16* const*;

// Success means that the image could be loaded and given its arguments. A driver is not started; its exit status is
// EFI_UNSUPPORTED.
Result<void> StartShellImage(EFI_HANDLE parent, DevicePathView path, Text command_line, EnvironmentStrings environment,
                             EFI_STATUS& exit_status);

// In a nested shell or, under -nonest, in this one.
Result<void> ExecuteService(const EFI_HANDLE* parent, Text command_line, EnvironmentStrings environment,
                            EFI_STATUS* status_code);

}  // namespace lumvo::shell::core
