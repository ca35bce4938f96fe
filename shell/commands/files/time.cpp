// time: shows or sets the time of day, the time zone and the daylight-saving state.
#include "shell/commands/files/clock.h"
#include "shell/commands/files/commands.h"
#include "shell/lib/collation.h"

namespace lumvo::shell::commands::files {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-d", CommandFlagKind::kValue}, {u"-tz", CommandFlagKind::kValue}};

constexpr size_t kLargestOffset = 24 * kMinutesPerHour;

void PrintTime(const EFI_TIME& now) {
  if (now.TimeZone == EFI_UNSPECIFIED_TIMEZONE) return Print(kLocalTime, now.Hour, now.Minute, now.Second);
  const ZoneOffset offset(now.TimeZone);
  Print(kTimeWithZone, now.Hour, now.Minute, now.Second, offset.sign, offset.hours, offset.minutes);
}

void PrintDaylight(const Invocation& call, uint8_t daylight) {
  constexpr Message<""> kStates[] = {kDaylightNotAffected, kDaylightAffected, kDaylightAdjusted,
                                     kDaylightAffectedAndAdjusted};
  if (daylight < std::size(kStates)) return Print(kStates[daylight]);
  Print(kServiceGaveBadValue, call.Name(), u"gRT->GetTime", u"TheTime.Daylight", daylight);
}

// The text counts the minutes ahead of UTC.
Result<void> ReadZone(const Invocation& call, Text text, EFI_TIME& time) {
  const bool negative = text.starts_with(u'-');
  const size_t minutes = TextToUintn(text.substr(negative || text.starts_with(u'+') ? 1 : 0));
  if (EqualsNoCase(text, kLocalZoneWord) || (!negative && minutes == EFI_UNSPECIFIED_TIMEZONE)) {
    time.TimeZone = EFI_UNSPECIFIED_TIMEZONE;
  } else if (minutes <= kLargestOffset) {
    time.TimeZone = static_cast<int16_t>(negative ? minutes : -minutes);
  } else {
    return call.Fail(EFI_INVALID_PARAMETER, kBadFlagValue, text, u"-tz");
  }
  return {};
}

Result<void> ReadDaylight(const Invocation& call, Text text, EFI_TIME& time) {
  constexpr size_t kValidStates[] = {0, EFI_TIME_ADJUST_DAYLIGHT, EFI_TIME_ADJUST_DAYLIGHT | EFI_TIME_IN_DAYLIGHT};
  const size_t state = TextToUintn(text);
  if (text.starts_with(u'-') || !std::ranges::contains(kValidStates, state)) {
    return call.Fail(EFI_INVALID_PARAMETER, kBadFlagValue, text, u"-d");
  }
  time.Daylight = static_cast<uint8_t>(state);
  return {};
}

Result<void> ReadTimeOfDay(Text text, EFI_TIME& time) {
  if (!CheckDigitGroups(text, u':', 1, 2)) return EFI_INVALID_PARAMETER;
  time.Hour = TRY(TakeDigitGroup<uint8_t>(text, u':'));
  time.Minute = TRY(TakeDigitGroup<uint8_t>(text, u':'));
  time.Second = text.empty() ? 0 : TRY(TakeDigitGroup<uint8_t>(text, u':'));
  return {};
}

Result<void> SetTime(const Invocation& call, EFI_TIME time) {
  const std::optional<TerminatedText> zone = call.GetFlagValue(u"-tz");
  const std::optional<TerminatedText> daylight = call.GetFlagValue(u"-d");
  const std::optional<TerminatedText> time_of_day = call.GetPositionalValue(1);
  const Result<void> zone_read = zone ? ReadZone(call, *zone, time) : EFI_SUCCESS;
  if (daylight) TRY(ReadDaylight(call, *daylight, time));
  TRY(zone_read);
  if ((time_of_day && !ReadTimeOfDay(*time_of_day, time)) || EFI_ERROR(RuntimeServices().SetTime(&time))) {
    return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument,
                     time_of_day.value_or(zone.value_or(daylight.value_or(u""))));
  }
  return {};
}

Result<void> TimeCommandHandler(const Invocation& call) {
  const EFI_TIME now = TRY(ReadClock(call));
  if (call.Arguments().size() > 1) return call.TooManyArguments();
  if (call.HasFlag(u"-d") && !call.GetFlagValue(u"-d")) {
    PrintTime(now);
    PrintDaylight(call, now.Daylight);
  } else if (call.Arguments().empty() && !call.HasFlag(u"-d") && !call.HasFlag(u"-tz")) {
    PrintTime(now);
    Print(kLineEnd);
  } else {
    return SetTime(call, now);
  }
  return {};
}

}  // namespace

constinit const Command kTimeCommand{.name = u"time",
                                     .handler = TimeCommandHandler,
                                     .manual = kTimeManual,
                                     .flags = kFlags,
                                     .parsing = Parsing::kFlagsAndNumbers};

}  // namespace lumvo::shell::commands::files
