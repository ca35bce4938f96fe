// Starting the drivers of devices: those along one path, or all of them.
#pragma once

#include "base/device_path/device_path.h"

namespace lumvo::boot {

// Connects one controller after the other down to the path's last device, and gives that device.
Result<EFI_HANDLE> ConnectByDevicePath(DevicePathView path);

// With all of their children, again and again until the dispatcher finds no further driver.
void ConnectAllHandles();

}  // namespace lumvo::boot
