// The driver for virtio disks.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::devices::virtio {

Result<void> InstallBlockDriver(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::devices::virtio
