// Device paths to and from their text form: nodes with '/' between them, and a ',' for each instance end.
#pragma once

#include "base/device_path/device_path.h"
#include "base/text/string.h"

namespace lumvo::firmware_core::devices::path_services {

struct TextStyle {
  bool display_only = false;  // Shorter, and not meant to be parsed.
  bool allow_shortcuts = false;
};

Result<String> NodeToText(DevicePathNode node, TextStyle style);
Result<String> PathToText(DevicePathView path, TextStyle style);

// Text that does not begin with a kind's name and '(' is a file's name. Arguments that are left out are 0, and bad ones
// are a failure. Both give a path; the first has exactly one node.
Result<DevicePath> TextToNode(Text text);
Result<DevicePath> TextToPath(Text text);

}  // namespace lumvo::firmware_core::devices::path_services
