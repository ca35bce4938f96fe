// The two drivers between a block device and a file system.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::devices::disk {

// Puts Disk I/O on every handle that has Block I/O.
Result<void> InstallDiskIoDriver(EFI_HANDLE image);

// Makes a child with Block I/O for each partition of a disk.
Result<void> InstallPartitionDriver(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::devices::disk
