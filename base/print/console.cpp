// Printing through ConOut.
#include "base/print/console.h"

#include "base/containers/vector.h"
#include "base/image/image.h"
#include "uefi/protocol/simple_text_output.h"

namespace lumvo::inline base {

size_t PrintToConsoleV(Text format, FormatArguments arguments) {
  auto buffer = Vector<CHAR16>::ForOverwrite(std::min(FormattedLengthV(format, arguments), ConsolePrintLimit()) + 1);
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* console = SystemTable().ConOut;
  if (!buffer || console == nullptr) return 0;
  const size_t length = FormatWideV(*buffer, format, arguments);
  return length == 0 || EFI_ERROR(console->OutputString(console, buffer->data())) ? 0 : length;
}

}  // namespace lumvo::inline base
