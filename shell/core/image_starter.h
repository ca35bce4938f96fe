// Starts programs, and runs command lines for them.
#pragma once

#include "base/device_path/device_path.h"
#include "base/text/text.h"

namespace lumvo::shell::core {

// "name=value" texts up to a null, which are the whole environment for one call; null leaves the environment alone.
using EnvironmentStrings = const CHAR16* const*;

// How a started image ended: the status that it returned. A driver is not started; its status is EFI_UNSUPPORTED.
struct ProgramEnd {
  EFI_STATUS status;
};

// A failure means that the image could not be loaded or given its arguments.
Result<ProgramEnd> StartShellImage(EFI_HANDLE parent, DevicePathView path, Text command_line,
                                   EnvironmentStrings environment);

// In a nested shell or, under -nonest, in this one.
Result<void> ExecuteService(const EFI_HANDLE* parent, Text command_line, EnvironmentStrings environment,
                            EFI_STATUS* status_code);

}  // namespace lumvo::shell::core
