// Reads the clock, and checks the form of dates and times.
#include "shell/commands/files/clock.h"

#include "shell/commands/files/commands.h"

namespace lumvo::shell::commands::files {

Result<EFI_TIME> ReadClock(const Invocation& call) {
  EFI_TIME now{};
  const EFI_STATUS status = RuntimeServices().GetTime(&now, nullptr);
  if (EFI_ERROR(status)) return call.Fail(EFI_DEVICE_ERROR, kServiceFailed, u"gRT->GetTime", status);
  return now;
}

bool CheckDigitGroups(Text text, CHAR16 separator, size_t least, size_t most) {
  const auto separators = static_cast<size_t>(std::ranges::count(text, separator));
  const auto digits = static_cast<size_t>(std::ranges::count_if(text, IsDecimalDigit));
  return IsDecimalDigit(CharAt(text, 0)) && digits + separators == text.size() && separators >= least &&
         separators <= most;
}

}  // namespace lumvo::shell::commands::files
