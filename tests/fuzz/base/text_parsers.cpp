// The number, byte, GUID and IPv6 parsers.
#include "base/print/format.h"
#include "base/text/parse.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

FUZZ(input) {
  const std::u16string text = WideText(input);
  Require(text.ends_with(ParseDecimalUint64(text).rest) && text.ends_with(ParseHexUint64(text).rest));

  uint8_t bytes[8];
  Ignore(ParseHexBytes(text, bytes));

  if (const auto guid = ParseGuidText(text)) {
    Require(WideCompareNoCase(FixedText<kGuidTextLength>(u"%g", *guid), text.substr(0, kGuidTextLength)) == 0);
  }
  if (const auto address = ParseIpv6Text(text)) {
    Require(address->prefix_length <= 128 || address->prefix_length == ParsedIpv6::kNoPrefix);
  }
}

}  // namespace lumvo::tests
