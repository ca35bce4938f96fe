// The driver binding of HTTP boot.
#pragma once

#include "base/result/result.h"
#include "uefi/types.h"

namespace lumvo::network::http_boot {

// The binding and its names on the image's handle, and the texts of its console lines.
Result<void> InstallHttpBootDriver(EFI_HANDLE image);

}  // namespace lumvo::network::http_boot
