// Between device paths, the handles that carry them, and their text.
#pragma once

#include "base/device_path/device_path.h"
#include "base/text/string.h"

namespace lumvo::inline base {

// The installed path itself, not a copy.
Result<DevicePathView> DevicePathOfHandle(EFI_HANDLE handle);

struct PathMatch {
  EFI_HANDLE handle;
  DevicePathView remaining;
};

// Of the handles with a protocol, the one whose path is the longest start of this path.
Result<PathMatch> LocateDevicePath(const EFI_GUID& protocol, DevicePathView path);

// The device's path, if a device is given and has one, and then a file node.
Result<DevicePath> BuildPathToFile(EFI_HANDLE device, Text name);

// EFI_NOT_FOUND when the firmware has no to-text protocol.
Result<String> DevicePathToTextString(DevicePathView path, bool display_only, bool allow_shortcuts);

}  // namespace lumvo::inline base
