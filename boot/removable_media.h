// Booting a device for which no file is named.
#pragma once

#include "boot/candidates.h"

namespace lumvo::boot {

// The default boot file of the file system that the path leads to or, for a disk, of each file system on it.
bool ResolveRemovableMediaFile(DevicePathView device, TakeCandidate take);

}  // namespace lumvo::boot
