// The print engine with a hostile format: what it writes agrees with what it counts.
#include <algorithm>

#include "base/print/format.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

FUZZ(input) {
  const std::u16string format = WideText(input);
  const EFI_GUID guid{};
  const EFI_TIME time{.Year = 65535, .Month = 255};
  const FormatArguments arguments{-1, u"wide", 7, "ascii", guid, time, EFI_NOT_FOUND, nullptr, INT64_MIN};

  CHAR16 buffer[48];
  const size_t written = FormatWideV(buffer, format, arguments);
  Require(written == std::min(FormattedLengthV(format, arguments), std::size(buffer) - 1));
  Require(buffer[written] == 0);
}

}  // namespace lumvo::tests
