// timezone: shows, lists or sets the time zone.
#include "shell/commands/files/clock.h"
#include "shell/commands/files/commands.h"
#include "shell/lib/collation.h"

namespace lumvo::shell::commands::files {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-l"}, {u"-f"}, {u"-s", CommandFlagKind::kTimeValue}};

struct Zone {
  int16_t minutes_behind;
  Message<""> line;
};

constexpr Zone kTimeZoneTable[] = {
    {720, kZoneMinus1200}, {660, kZoneMinus1100}, {600, kZoneMinus1000}, {540, kZoneMinus0900},
    {480, kZoneMinus0800}, {420, kZoneMinus0700}, {360, kZoneMinus0600}, {300, kZoneMinus0500},
    {270, kZoneMinus0430}, {240, kZoneMinus0400}, {210, kZoneMinus0330}, {180, kZoneMinus0300},
    {120, kZoneMinus0200}, {60, kZoneMinus0100},  {0, kZoneUtc},         {-60, kZonePlus0100},
    {-120, kZonePlus0200}, {-180, kZonePlus0300}, {-210, kZonePlus0330}, {-240, kZonePlus0400},
    {-270, kZonePlus0430}, {-300, kZonePlus0500}, {-330, kZonePlus0530}, {-345, kZonePlus0545},
    {-360, kZonePlus0600}, {-390, kZonePlus0630}, {-420, kZonePlus0700}, {-480, kZonePlus0800},
    {-540, kZonePlus0900}, {-570, kZonePlus0930}, {-600, kZonePlus1000}, {-660, kZonePlus1100},
    {-720, kZonePlus1200}, {-780, kZonePlus1300}, {-840, kZonePlus1400}, {EFI_UNSPECIFIED_TIMEZONE, kZoneLocal},
};

const Zone* FindZone(int minutes_behind) {
  const Zone* zone = std::ranges::find(kTimeZoneTable, minutes_behind, &Zone::minutes_behind);
  return zone == std::end(kTimeZoneTable) ? nullptr : zone;
}

// "_local", or hours and minutes ahead of UTC.
Result<int16_t> ParseZone(Text text) {
  if (EqualsNoCase(text, kLocalZoneWord)) return EFI_UNSPECIFIED_TIMEZONE;
  const bool behind = text.starts_with(u'-');
  text.remove_prefix(behind ? 1 : 0);
  if (!CheckDigitGroups(text, u':', 1, 1)) return EFI_INVALID_PARAMETER;
  const int hours = TRY(TakeDigitGroup<uint8_t>(text, u':'));
  const int minutes = hours * kMinutesPerHour + TRY(TakeDigitGroup<uint8_t>(text, u':'));
  const Zone* zone = FindZone(behind ? minutes : -minutes);
  if (zone == nullptr) return EFI_INVALID_PARAMETER;
  return zone->minutes_behind;
}

Result<void> StoreZone(const Invocation& call, Text text) {
  const int16_t zone = TRY(ParseZone(text));
  EFI_TIME time = TRY(ReadClock(call));
  time.TimeZone = zone;
  return RuntimeServices().SetTime(&time);
}

Result<void> SetZone(const Invocation& call) {
  if (call.HasFlag(u"-l") || call.HasFlag(u"-f"))
    return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, u"-l or -f");
  const std::optional<TerminatedText> text = call.GetFlagValue(u"-s");
  if (!text) return call.Fail(EFI_INVALID_PARAMETER, kMissingFlagValue, u"-s");
  return StoreZone(call, *text) ? EFI_SUCCESS : call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, *text);
}

void PrintZone(int16_t minutes_behind, bool full) {
  const Zone* zone = FindZone(minutes_behind);
  if (full && zone != nullptr) return Print(zone->line);
  if (minutes_behind == EFI_UNSPECIFIED_TIMEZONE) return Print(kNoZone);
  const ZoneOffset offset(minutes_behind);
  Print(kZoneOffset, offset.sign, offset.hours, offset.minutes);
  if (full) Print(kUnknownZone);
}

Result<void> TimezoneCommandHandler(const Invocation& call) {
  if (call.HasFlag(u"-s")) return SetZone(call);
  if (call.HasFlag(u"-l")) {
    for (const Zone& zone : kTimeZoneTable) Print(zone.line);
  } else {
    PrintZone(TRY(ReadClock(call)).TimeZone, call.HasFlag(u"-f"));
  }
  return {};
}

}  // namespace

constinit const Command kTimezoneCommand{u"timezone", TimezoneCommandHandler,   kTimezoneManual, kFlags,
                                         Exactly(0),  Parsing::kFlagsAndNumbers};

}  // namespace lumvo::shell::commands::files
