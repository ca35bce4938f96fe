// The device path that an option gets for a file or a handle. A refusal is reported.
#pragma once

#include "shell/commands/boot/option_list.h"

namespace lumvo::shell::commands::boot {

// The pattern must match one file. The second leaves out what leads to the file's partition.
Result<DevicePath> DevicePathOfFileArgument(const Invocation& call, Text pattern);
Result<DevicePath> PartitionPathOfFileArgument(const Invocation& call, Text pattern);

// A boot option takes a controller, and a driver option an image. Adding and changing refuse in different words.
Result<DevicePath> DevicePathOfHandleToAdd(const Invocation& call, uint64_t number, LoadOptionKind kind);
Result<DevicePath> DevicePathOfHandleArgument(const Invocation& call, uint64_t number, LoadOptionKind kind);

}  // namespace lumvo::shell::commands::boot
