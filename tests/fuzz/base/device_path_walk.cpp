// Checking and walking a device path.
#include "base/device_path/device_path.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

// Rebuilds an accepted device path node by node and expects an equal one, no longer than the
// input; its split instances must be single and its hardware path must parse again.
FUZZ(input) {
  const auto path = DevicePathView::Parse(input);
  if (!path) return;

  DevicePathBuilder copy;
  for (const DevicePathNode node : *path) copy.Append(node);
  Require(*copy.Finish() == *path && DevicePathByteSize(path->Raw()) <= input.size());

  for (const DevicePath& instance : *SplitInstances(*path)) Require(!instance.View().IsMultiInstance());
  Require(DevicePathView::Parse(BuildHardwareDevicePath(*path)->View().AsBytes()).has_value());
}

}  // namespace lumvo::tests
