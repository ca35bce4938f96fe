// The files that device paths name.
#pragma once

#include "base/device_path/device_path.h"
#include "base/services/file.h"

namespace lumvo::inline base {

// For reading. Behind the file system's own path there may be only file nodes; with none, this is the root directory.
Result<File> OpenFileByDevicePath(DevicePathView path);

// From the first that can give it: a firmware volume (the file's PE32 section, or else all of it), a file system, or a
// load-file device. Load File 2 is asked only without the boot policy.
Result<Buffer> ReadFileByDevicePath(DevicePathView path, bool boot_policy);

}  // namespace lumvo::inline base
