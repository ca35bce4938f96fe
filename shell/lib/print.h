// Formatted output in colour. Beside the print engine's conversions, a format may hold %E (yellow), %H (white), %B
// (blue), %V (green) and %N (back to normal). The text goes to the standard output, the colours to the console.
#pragma once

#include "base/hii/text_table.h"
#include "shell/lib/screen.h"
#include "shell/lib/streams.h"

namespace lumvo::shell::inline lib {

enum class ArgumentText : uint8_t {
  kColoured,  // Escapes act in the arguments too, "^%" shows a percent sign, and 8,000 characters are the limit.
  kVerbatim,  // Only the format's own escapes act, and there is no limit.
};

void PrintWithColourCodes(TerminatedText format, FormatArguments arguments, ArgumentText argument_text);
void PrintWithColourCodes(TextId message, FormatArguments arguments, ArgumentText argument_text);

template <class... Arguments>
void Print(Format<Arguments...> format, const Arguments&... arguments) {
  PrintWithColourCodes(format.text.data(), {arguments...}, ArgumentText::kColoured);
}

template <class... Arguments>
void Print(MessageFor<Arguments...> message, const Arguments&... arguments) {
  PrintWithColourCodes(message, {arguments...}, ArgumentText::kColoured);
}

// For arguments that are somebody's data: file contents, variable names, table strings.
template <class... Arguments>
void PrintData(Format<Arguments...> format, const Arguments&... arguments) {
  PrintWithColourCodes(format.text.data(), {arguments...}, ArgumentText::kVerbatim);
}

template <class... Arguments>
void PrintData(MessageFor<Arguments...> message, const Arguments&... arguments) {
  PrintWithColourCodes(message, {arguments...}, ArgumentText::kVerbatim);
}

// Prints why something failed, and gives the status to return: `return Fail(EFI_NOT_FOUND, kNoHelp, name);`.
template <class... Arguments>
EFI_STATUS Fail(EFI_STATUS status, MessageFor<Arguments...> message, const Arguments&... arguments) {
  PrintWithColourCodes(message, {arguments...}, ArgumentText::kColoured);
  return status;
}

}  // namespace lumvo::shell::inline lib
