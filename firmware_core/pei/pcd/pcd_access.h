// The configuration database in the PEI phase.
#pragma once

#include "base/memory/bytes.h"

namespace lumvo::firmware_core::pei::pcd {

// Copies the image into the PcdImageHob, and installs PcdAccessPpi over that.
Result<void> InstallPcdAccess(Bytes image);

}  // namespace lumvo::firmware_core::pei::pcd
