// The device path utilities, to-text and from-text protocols.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::devices::path_services {

Result<void> Install(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::devices::path_services
