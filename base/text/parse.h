// Turns text into numbers, bytes, GUIDs and addresses. Text above kTextLimit is EFI_INVALID_PARAMETER; text of the
// wrong form is EFI_UNSUPPORTED.
#pragma once

#include "base/text/text.h"

namespace lumvo::inline base {

// A number ends at the first character that is no digit, so text without digits reads as 0. One that overflows reads as
// all ones, with EFI_UNSUPPORTED and the rest at the digit that was too much.
template <class Char>
struct BasicParsedNumber {
  EFI_STATUS status;
  uint64_t value;
  std::basic_string_view<Char> rest;

  Result<uint64_t> Checked() const {
    TRY(status);
    return value;
  }
};

using ParsedNumber = BasicParsedNumber<CHAR16>;
using ParsedAsciiNumber = BasicParsedNumber<char>;

// Both skip leading blanks and tabs. Hexadecimal digits may follow "0x", but only where the text begins with '0':
// "x1F" reads as 0.
ParsedNumber ParseDecimalUint64(Text text);
ParsedNumber ParseHexUint64(Text text);

// The same over ASCII text, such as a network's protocols carry.
ParsedAsciiNumber ParseAsciiDecimal(AsciiText text);
ParsedAsciiNumber ParseAsciiHex(AsciiText text);

// All ones on any failure.
size_t ParseHexUintn(Text text);
size_t AsciiDecimalValue(AsciiText text);
size_t AsciiHexValue(AsciiText text);

constexpr bool IsAsciiHexDigit(char c) { return IsHexDigitChar(static_cast<uint8_t>(c)); }
constexpr uint8_t AsciiHexDigitValue(char digit) { return HexDigitValue(static_cast<uint8_t>(digit)); }

// Two digits to a byte, for all of the text: EFI_INVALID_PARAMETER for an odd count, EFI_BUFFER_TOO_SMALL for too many.
// A failure writes nothing.
Result<void> ParseHexBytes(Text text, MutableBytes bytes);

// The 8-4-4-4-12 form; what follows it is not looked at.
inline constexpr size_t kGuidTextLength = 36;
Result<EFI_GUID> ParseGuidText(Text text);

struct ParsedIpv6 {
  static constexpr uint8_t kNoPrefix = 255;

  EFI_IPv6_ADDRESS address;
  uint8_t prefix_length;
  Text rest;
};

// Groups with at most one "::", then optionally '/' and a prefix length.
Result<ParsedIpv6> ParseIpv6Text(Text text);

// The following take all of the text, and refuse any other with EFI_INVALID_PARAMETER.

// Four dotted decimal parts of at most 255, each beginning with a digit, then optionally '/' and a prefix length of at
// most 32, which is dropped. In the ASCII and wide forms the prefix's digits may be missing; in the text that users
// type they may not.
Result<EFI_IPv4_ADDRESS> ParseAsciiIpv4(AsciiText text);
Result<EFI_IPv4_ADDRESS> ParseWideIpv4(Text text);
Result<EFI_IPv4_ADDRESS> ParseIpv4AddressText(Text text);

// An IPv6 address, with a prefix length that is dropped, or without one.
Result<EFI_IPv6_ADDRESS> ParseAsciiIpv6(AsciiText text);
Result<EFI_IPv6_ADDRESS> ParseIpv6AddressOnly(Text text);

struct Ipv6Prefix {
  EFI_IPv6_ADDRESS address;
  uint8_t length;  // ParsedIpv6::kNoPrefix when the text gives none.
};
Result<Ipv6Prefix> ParseIpv6AddressPrefix(Text text);

}  // namespace lumvo::inline base
