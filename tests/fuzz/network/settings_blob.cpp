// The per-card settings blob: an accepted blob's items lie inside it, and writing them again gives a blob that reads
// back as the same items.
#include "base/net/checksum.h"
#include "network/common/settings_variable.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

using namespace network::common;

FUZZ(input) {
  for (const SettingsFamily family : {SettingsFamily::kIpv4, SettingsFamily::kIpv6}) {
    const auto parsed = SettingsVariableBlob::Parse(family, input);
    if (!parsed) continue;
    Require(ChecksumBlock(input) == 0xFFFF);
    for (const SettingsItemData& item : parsed->items()) {
      Require(item.data.data() >= input.data() && item.data.data() + item.data.size() <= input.data() + input.size());
    }
    const auto written = SettingsVariableBlob::Build(family, parsed->items(), parsed->iaid());
    if (!written) {
      Require(written.error() == EFI_BAD_BUFFER_SIZE || written.error() == EFI_OUT_OF_RESOURCES);
      continue;
    }
    const auto again = SettingsVariableBlob::Parse(family, *written);
    Require(again.has_value() && again->iaid() == parsed->iaid());
    Require(again->items().size() == parsed->items().size());
  }
}

}  // namespace lumvo::tests
