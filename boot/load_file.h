// Booting through a load-file device, which gives either an image or a whole disk.
#pragma once

#include "base/device_path/device_path.h"

namespace lumvo::boot {

// The path to read the image by: the device's own, or the default boot file of the RAM disk that it has made.
Result<DevicePath> ResolveLoadFileBootPath(DevicePathView file_path, EFI_HANDLE device);

// The first load-file device whose path is this one, apart from addresses, name servers and URI.
Result<EFI_HANDLE> FindMatchingLoadFileDevice(DevicePathView file_path);

// The start of a path up to the RAM disk of a load-file device; EFI_NOT_FOUND when it lies on no such disk.
Result<DevicePath> RamDiskPathOfLoadFile(DevicePathView path);

// Unregisters such a disk and frees its pages. They stay if the disk does.
void ReleaseRamDisk(DevicePathView disk);

// The same for the disk that a file lies on, if it lies on one.
void ReleaseRamDiskUnder(DevicePathView file);

}  // namespace lumvo::boot
