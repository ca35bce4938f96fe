// Reads a clock question's value from the real-time clock, and sets there only the date or only the time that it holds.
#include "firmware_core/browser/clock_questions.h"

#include "base/image/image.h"

namespace lumvo::firmware_core::browser {

bool IsClockQuestion(const Item& item) {
  const Opcode opcode = item.statement->opcode;
  return opcode.IsAnyOf({EFI_IFR_DATE_OP, EFI_IFR_TIME_OP}) && item.store == nullptr &&
         (opcode.As<EFI_IFR_DATE>().Flags & EFI_QF_DATE_STORAGE) == QF_DATE_STORAGE_TIME;
}

void ReadClock(Item& item) {
  constexpr uint8_t kUnknown = UINT8_MAX;
  EFI_TIME now{};
  if (EFI_ERROR(RuntimeServices().GetTime(&now, nullptr))) {
    now.Year = now.Month = now.Day = now.Hour = now.Minute = now.Second = kUnknown;
  }
  const EFI_HII_DATE date{now.Year, now.Month, now.Day};
  const EFI_HII_TIME time{now.Hour, now.Minute, now.Second};
  CopyZeroExtended(item.Value(), item.code() == EFI_IFR_DATE_OP ? BytesOf(date) : BytesOf(time));
}

Result<void> WriteClock(const Item& item, Bytes value) {
  EFI_TIME now{};
  TRY(RuntimeServices().GetTime(&now, nullptr));
  const auto wanted = LoadZeroExtended<EFI_IFR_TYPE_VALUE>(value);
  if (item.code() == EFI_IFR_DATE_OP) {
    now.Year = wanted.date.Year;
    now.Month = wanted.date.Month;
    now.Day = wanted.date.Day;
  } else {
    now.Hour = wanted.time.Hour;
    now.Minute = wanted.time.Minute;
    now.Second = wanted.time.Second;
  }
  return RuntimeServices().SetTime(&now);
}

}  // namespace lumvo::firmware_core::browser
