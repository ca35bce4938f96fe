// What the boot library asks of device paths, and lists of them that are kept in variables.
#pragma once

#include "base/device_path/handles.h"

namespace lumvo::boot {

// The first node as such a record, or null.
template <class Record>
const Record* FirstNodeAs(DevicePathView path) {
  return path.empty() ? nullptr : path.First().As<Record>();
}

// The node of a 16550 serial port.
bool IsUartAcpiNode(DevicePathNode node);

// Whether some start of the path is a handle with the protocol, and whether all of it is.
bool LeadsTo(const EFI_GUID& protocol, DevicePathView path);
bool EndsAt(const EFI_GUID& protocol, DevicePathView path);

// The nodes in front of one of a path's nodes, and those with that node.
Result<DevicePath> PathBefore(DevicePathView path, DevicePathNode node);
Result<DevicePath> PathThrough(DevicePathView path, DevicePathNode node);

// Where a partition lies on its disk does not count.
bool DevicePathHasPartition(const HARDDRIVE_DEVICE_PATH& partition, DevicePathView path);

// Whether the path names the setup application's file in a firmware volume.
bool IsOwnAppFilePath(DevicePathView path);

Result<String> DevicePathToDisplayText(DevicePathView path);

// The instances of a multi-instance path.
using PathInstances = Vector<DevicePath>;

// EFI_INVALID_PARAMETER when the variable is no well-formed path.
Result<PathInstances> ReadPathInstances(TerminatedText name, const EFI_GUID& vendor);

// With no instances the variable is deleted.
Result<void> WritePathInstances(TerminatedText name, const EFI_GUID& vendor, uint32_t attributes,
                                std::span<const DevicePath> instances);

bool DevicePathHasInstance(const PathInstances& instances, DevicePathView path);
void RemoveDevicePathInstances(PathInstances& instances, DevicePathView path);

}  // namespace lumvo::boot
