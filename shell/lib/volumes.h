// Between mapping names, device paths and volumes, and the current directory of each mapping.
#pragma once

#include "base/device_path/device_path.h"
#include "base/services/file.h"

namespace lumvo::shell::inline lib {

// Adds a mapping, in place of any of that name; without a device path, deletes it. EFI_INVALID_PARAMETER for a name
// without its colon, or a path that reaches neither a file system nor a block device.
Result<void> SetMapService(std::optional<DevicePathView> device_path, Text name);

// The mapping's own path, for as long as it exists. The colon may be left out.
Result<DevicePathView> GetDevicePathFromMapService(Text name);

// All names of a device, with semicolons between them; EFI_NOT_FOUND for none.
Result<String> GetMapFromDevicePathService(DevicePathView device_path);

// The path of the file system's device, and a file node. EFI_NOT_FOUND for an unknown mapping, or for a relative path
// when there is no current directory.
Result<DevicePath> GetDevicePathFromFilePathService(Text path);
Result<String> GetFilePathFromDevicePathService(DevicePathView device_path);

Result<File> OpenRootService(DevicePathView device_path);
Result<File> OpenRootByHandleService(EFI_HANDLE device);

// The file system that a file was opened on through the shell, or null; and the first mapping name of that.
EFI_HANDLE VolumeOf(const File& file);
Result<String> PathOfFileHandle(const File& file);

// With its mapping name and without a final backslash: "FS0:" or "FS0:\efi". Without a name, that of the current
// mapping. EFI_NOT_FOUND for none.
Result<String> QueryCurrentDir(Text mapping = {});

// The directory counts from the root. Without a mapping it may name one, which becomes the current one.
Result<void> SetCurDirService(std::optional<Text> mapping, Text directory);

// Leaves the shell without a current directory.
void ForgetCurrentDir();

// A path without a mapping, as seen from the current directory; EFI_NOT_FOUND when there is none. Any other is copied.
Result<String> MakeAbsolute(Text path);

// Absolute and normalised; "fs1:a" counts from that mapping's directory. What cannot be placed stays relative.
Result<String> MakeFullPath(Text path);

}  // namespace lumvo::shell::inline lib
