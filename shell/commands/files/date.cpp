// date: shows or sets the date.
#include "shell/commands/files/clock.h"
#include "shell/commands/files/commands.h"

namespace lumvo::shell::commands::files {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-sfo"}};

// A year of two digits lies in the hundred from 1998 on.
uint16_t WidenYear(uint16_t year) {
  constexpr uint16_t kCentury = 100;
  constexpr uint16_t kFirstYear = 1998;
  if (year >= kCentury) return year;
  return kFirstYear + (year + kCentury - kFirstYear % kCentury) % kCentury;
}

// Whether there is such a day is for the clock to say.
Result<void> SetDate(const Invocation& call, Text text) {
  if (!CheckDigitGroups(text, u'/', 2, 2)) return EFI_INVALID_PARAMETER;
  EFI_TIME time = TRY(ReadClock(call));
  time.Month = TRY(TakeDigitGroup<uint8_t>(text, u'/'));
  time.Day = TRY(TakeDigitGroup<uint8_t>(text, u'/'));
  time.Year = WidenYear(TRY(TakeDigitGroup<uint16_t>(text, u'/')));
  return RuntimeServices().SetTime(&time);
}

Result<void> DateCommandHandler(const Invocation& call) {
  if (const std::optional<TerminatedText> text = call.GetPositionalValue(1)) {
    return SetDate(call, *text) ? EFI_SUCCESS : call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, *text);
  }
  const EFI_TIME now = TRY(ReadClock(call));
  if (call.HasFlag(u"-sfo")) {
    Print(kCommandRecord, call.Name());
    Print(kDateRecord, now.Day, now.Month, now.Year);
  } else {
    Print(kDateLine, now.Month, now.Day, now.Year);
  }
  return {};
}

}  // namespace

constinit const Command kDateCommand{u"date", DateCommandHandler, kDateManual, kFlags, AtMost(1)};

}  // namespace lumvo::shell::commands::files
