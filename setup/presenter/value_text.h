// What the value column shows, and the repair of values that match no option.
#pragma once

#include "base/text/string.h"
#include "setup/presenter/records.h"

namespace lumvo::setup::presenter {

// Empty for a statement without a value, and for a date or time, which has a text for each part.
Result<String> ValueText(const DisplayedStatement& statement, EFI_HII_HANDLE list);

Result<String> FormatNumericValue(Opcode numeric, QuestionNumber value);

// One of the three numbers of a date or time.
struct ClockPart {
  static constexpr int kCount = 3;

  // In the order in which they are shown.
  static const ClockPart& Of(Opcode date_or_time, int part);

  uint64_t Read(const EFI_IFR_TYPE_VALUE& value) const;
  void Write(EFI_IFR_TYPE_VALUE& value, uint64_t number) const;
  bool IsUnknown(const EFI_IFR_TYPE_VALUE& value) const { return Read(value) == UINT8_MAX; }
  Result<String> Format(Opcode date_or_time, const EFI_IFR_TYPE_VALUE& value) const;

  size_t offset;  // In the value.
  size_t size;
  uint64_t minimum;
  uint64_t maximum;
  uint8_t suppress_flag;
  int column;  // From the value column.
  Text opening;
  int digits;
  Text closing;
};

// Whether a one-of or an ordered list has a value that its options do not account for.
bool NeedsRepair(const DisplayedStatement& statement, EFI_HII_HANDLE list);

// Makes a value that they do account for the result.
Result<void> RepairValue(DisplayedStatement& statement, DisplayResult& result);

}  // namespace lumvo::setup::presenter
