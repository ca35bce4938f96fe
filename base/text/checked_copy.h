// Copies terminated text into a fixed field, of the same width or from one width to the other. A copy that fails leaves
// the field as it was, and says why:
//   EFI_INVALID_PARAMETER  a null pointer, an empty field, or a field or length above kTextLimit
//   EFI_BAD_BUFFER_SIZE    the field to append to holds no terminator
//   EFI_BUFFER_TOO_SMALL   the text and its terminator do not fit
//   EFI_ACCESS_DENIED      the source lies in the field
#pragma once

#include "base/text/text.h"

namespace lumvo::inline base {

Result<void> WideStrCopyChecked(std::span<CHAR16> destination, const CHAR16* source);
Result<void> WideStrAppendChecked(std::span<CHAR16> destination, const CHAR16* source);

// These take at most length characters of the source.
Result<void> WideStrCopyNChecked(std::span<CHAR16> destination, const CHAR16* source, size_t length);
Result<void> WideStrAppendNChecked(std::span<CHAR16> destination, const CHAR16* source, size_t length);

// ASCII text is widened a byte to a character; wide text keeps the low byte of each character.
Result<void> AsciiStrCopyChecked(std::span<char> destination, const char* source);
Result<void> WideToAsciiCopyChecked(std::span<char> destination, const CHAR16* source);
Result<void> AsciiToWideCopyChecked(std::span<CHAR16> destination, const char* source);

}  // namespace lumvo::inline base
