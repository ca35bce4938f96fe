// The driver for virtio network cards, which gives each one a child handle with Simple Network.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::devices::virtio {

Result<void> InstallNetworkDriver(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::devices::virtio
