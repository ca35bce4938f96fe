// Turns text into numbers, bytes, GUIDs and addresses. Text above kTextLimit is EFI_INVALID_PARAMETER; text of the
// wrong form is EFI_UNSUPPORTED.
#pragma once

#include "base/text/text.h"

namespace lumvo::inline base {

// A number ends at the first character that is no digit, so text without digits reads as 0. One that overflows reads as
// all ones, with EFI_UNSUPPORTED and the rest at the digit that was too much.
struct ParsedNumber {
  EFI_STATUS status;
  uint64_t value;
  Text rest;

  Result<uint64_t> Checked() const {
    TRY(status);
    return value;
  }
};

// Both skip leading blanks and tabs. Hexadecimal digits may follow "0x".
ParsedNumber ParseDecimalUint64(Text text);
ParsedNumber ParseHexUint64(Text text);

// All ones on any failure.
size_t ParseHexUintn(Text text);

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

}  // namespace lumvo::inline base
