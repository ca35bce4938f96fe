// The CPU I/O 2 protocol.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::devices::cpu_io {

Result<void> InstallCpuIo(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::devices::cpu_io
