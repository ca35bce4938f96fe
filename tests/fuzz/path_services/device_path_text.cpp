// The input as a device path's text, and as its bytes.
#include "firmware_core/devices/path_services/text.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

using namespace firmware_core::devices::path_services;

FUZZ(input) {
  if (const auto parsed = TextToPath(WideText(input))) {
    Require(DevicePathByteSize(parsed->Raw()) == parsed->View().AsBytes().size());
    Require(PathToText(*parsed, {.allow_shortcuts = true}).has_value());
  }
  if (const auto path = DevicePathView::Parse(input)) Require(PathToText(*path, {}).has_value());
}

}  // namespace lumvo::tests
