// The driver for FAT12, FAT16 and FAT32 volumes.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::devices::fat {

Result<void> InstallFatDriver(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::devices::fat
