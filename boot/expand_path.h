// Turns a load option's path, which may be a short form or name only a device, into the full paths of files.
#pragma once

#include "boot/candidates.h"

namespace lumvo::boot {

// Says whether a candidate was taken. One that lies on a RAM disk made for it must be released by whoever gets it.
bool ExpandBootDevicePath(DevicePathView file_path, TakeCandidate take);

}  // namespace lumvo::boot
