// Numbers as users type them: decimal, or hexadecimal when "0x" or a letter says so.
#pragma once

#include "base/text/text.h"

namespace lumvo::shell::inline lib {

struct NumberSyntax {
  bool force_hex = false;
  bool stop_at_blank = false;
  bool time_numbers = false;  // Colons may stand between the digits.
};

inline constexpr NumberSyntax kHexadecimal{.force_hex = true};

// An optional '-', then decimal digits, or hexadecimal ones after "0x" or when forced. "ab" is no number here.
bool IsHexOrDecimalText(Text text, NumberSyntax syntax = {});

// Text that is no decimal number is tried as hexadecimal, so "ab" is 171; a negative number reads as 0.
// EFI_INVALID_PARAMETER for no number, EFI_DEVICE_ERROR for one above 64 bits.
Result<uint64_t> TextToUint64(Text text, NumberSyntax syntax = {});

inline bool IsNumberText(Text text, NumberSyntax syntax = {}) { return TextToUint64(text, syntax).has_value(); }

// Stops at a blank; all ones for no number.
inline size_t TextToUintn(Text text) { return TextToUint64(text, {.stop_at_blank = true}).value_or(SIZE_MAX); }

}  // namespace lumvo::shell::inline lib
