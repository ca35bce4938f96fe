// Mapping names such as "HD0b:", which follow from a device's path and so stay the same while the hardware does.
#pragma once

#include "base/device_path/device_path.h"
#include "base/text/string.h"

namespace lumvo::shell::inline lib {

// The order of the paths' full texts, without regard to case. A path without a text equals no other.
ptrdiff_t CompareDevicePathsByText(DevicePathView first, DevicePathView second);

// The installed paths of the handles with a protocol, in that order.
Result<Vector<DevicePathView>> SortedDevicePathsOf(const EFI_GUID& protocol);

// The hardware parts of the paths of all file systems and block devices, in that order and each once.
using MappingTable = Vector<DevicePath>;
Result<MappingTable> BuildMappingTable();

// EFI_NOT_FOUND for a device whose hardware is not in the table.
Result<String> BuildConsistentName(DevicePathView device_path, const MappingTable& table);

}  // namespace lumvo::shell::inline lib
