// What date, time and timezone share: the clock, groups of digits, and the display of a zone.
#pragma once

#include "shell/lib/command.h"
#include "shell/lib/numbers.h"

namespace lumvo::shell::commands::files {

// A failure is reported, and is EFI_DEVICE_ERROR.
Result<EFI_TIME> ReadClock(const Invocation& call);

// Whether the text is a digit and then digits and separators, with so many of the latter.
bool CheckDigitGroups(Text text, CHAR16 separator, size_t least, size_t most);

// Takes the next group off the rest. EFI_INVALID_PARAMETER when it is empty or too large for the field.
template <class Field>
Result<Field> TakeDigitGroup(Text& rest, CHAR16 separator) {
  const size_t value = TextToUintn(TakeField(rest, separator));
  if (!std::in_range<Field>(value)) return EFI_INVALID_PARAMETER;
  return static_cast<Field>(value);
}

inline constexpr Text kLocalZoneWord = u"_local";
inline constexpr int kMinutesPerHour = 60;

// A zone counts the minutes behind UTC, so it is shown with the opposite sign.
struct ZoneOffset {
  explicit ZoneOffset(int16_t zone)
      : sign(zone > 0 ? u"-" : u"+"),
        hours((zone > 0 ? zone : -zone) / kMinutesPerHour),
        minutes((zone > 0 ? zone : -zone) % kMinutesPerHour) {}

  Text sign;
  int hours;
  int minutes;
};

}  // namespace lumvo::shell::commands::files
