// The number, byte, GUID and address parsers, whose ASCII and wide forms must agree.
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

  const AsciiText ascii = AsAscii(input);
  const ParsedAsciiNumber decimal = ParseAsciiDecimal(ascii);
  const ParsedNumber wide_decimal = ParseDecimalUint64(text);
  Require(decimal.status == wide_decimal.status && decimal.value == wide_decimal.value &&
          decimal.rest.size() == wide_decimal.rest.size());
  Require(ParseAsciiHex(ascii).value == ParseHexUint64(text).value);

  const auto ipv4 = ParseAsciiIpv4(ascii);
  const auto wide_ipv4 = ParseWideIpv4(text);
  Require(ipv4.has_value() == wide_ipv4.has_value() && (!ipv4 || BytesEqual(ipv4->Addr, wide_ipv4->Addr)));
  // What a user may type is what a peer may send, less a '/' without its digits.
  if (const auto typed = ParseIpv4AddressText(text)) Require(ipv4 && BytesEqual(typed->Addr, ipv4->Addr));

  const auto ipv6 = ParseAsciiIpv6(ascii);
  const auto wide_ipv6 = ParseIpv6AddressPrefix(text);
  if (ipv6) Require(wide_ipv6 && BytesEqual(BytesOf(*ipv6), BytesOf(wide_ipv6->address)));
  if (ParseIpv6AddressOnly(text)) Require(ipv6.has_value());
}

}  // namespace lumvo::tests
