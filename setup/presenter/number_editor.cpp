// The editor of a numeric, and of one part of a date or time.
#include "base/containers/scope_exit.h"
#include "base/time/calendar.h"
#include "setup/presenter/colors.h"
#include "setup/presenter/editors.h"
#include "setup/presenter/frame.h"
#include "setup/presenter/value_text.h"

namespace lumvo::setup::presenter {
namespace {

// Edits one number, either by typing or by a single step up or down, and stores the result as a
// whole statement value. A numeric and a part of a date or time are first brought into the same
// form, with a range, a radix, a width and a place on the screen, so that typing and stepping need
// not tell them apart. Numbers are handled as QuestionNumber and turned back into the statement's
// storage only at the end. The edit's result is written only on success; leaving with Esc or
// failing keeps it as it was.
constexpr int kDecimal = 10;
constexpr int kHexadecimal = 16;
constexpr int kBitsPerHexadecimalDigit = 4;
// The digits of the largest unsigned value of 1, 2, 4 and 8 bytes: 255 takes 3 and 65535 takes 5.
// The size bits of the numeric's flags are the index.
constexpr int kDecimalDigitsBySize[] = {3, 5, 10, 20};
// The extra place is for a minus sign.
constexpr int kLongestField = kDecimalDigitsBySize[EFI_IFR_NUMERIC_SIZE_8] + 1;

// What is being edited, and how it is shown.
struct NumberField {
  NumericRange range;
  QuestionNumber value;
  int radix;
  int width;  // Between the opening and the closing.
  Text opening;
  Text closing;
  ScreenPoint point;
};

uint8_t DaysOfMonth(EFI_HII_DATE date) { return static_cast<uint8_t>(DaysInMonth(date.Year, date.Month)); }

// A maximum of 0 stands for the largest value of the size, unless it ends a range of negative numbers.
NumericRange LimitsOf(Opcode numeric) {
  NumericRange range = NumericRange::Of(numeric);
  if (range.maximum == 0 && range.minimum >= 0) {
    // For 8 bits this gives 256 - 1 = 255, or 128 - 1 = 127 if signed. An unsigned value of 64
    // bits is shifted by 64, so QuestionNumber must be wider than that.
    range.maximum = (QuestionNumber{1} << (range.is_signed ? range.bits - 1 : range.bits)) - 1;
  }
  return range;
}

NumberField NumericField(const Edit& edit) {
  const NumericRange range = LimitsOf(edit.opcode());
  const uint8_t flags = edit.opcode().As<EFI_IFR_NUMERIC>().Flags;
  const bool hexadecimal = (flags & EFI_IFR_DISPLAY) == EFI_IFR_DISPLAY_UINT_HEX;
  // 16 bits take 16 / 4 = 4 hexadecimal digits, or 5 decimal ones and a place for the sign.
  const int width = hexadecimal ? static_cast<int>(range.bits) / kBitsPerHexadecimalDigit
                                : kDecimalDigitsBySize[flags & EFI_IFR_NUMERIC_SIZE] + (range.is_signed ? 1 : 0);
  return {range, range.Interpret(edit.statement.Value.Value.u64), hexadecimal ? kHexadecimal : kDecimal, width, u"[",
          u"]",  {edit.layout.value_column(), edit.row}};
}

bool IsDatePart(const Edit& edit, size_t offset) {
  return edit.opcode().code() == EFI_IFR_DATE_OP && ClockPart::Of(edit.opcode(), edit.part).offset == offset;
}

NumberField ClockField(const Edit& edit) {
  const ClockPart& part = ClockPart::Of(edit.opcode(), edit.part);
  const EFI_IFR_TYPE_VALUE value = edit.statement.Value.Value;
  // The day's limit follows the month and year in the value, so it is 30 in April.
  const uint64_t maximum = IsDatePart(edit, offsetof(EFI_HII_DATE, Day)) ? DaysOfMonth(value.date) : part.maximum;
  return {{.minimum = part.minimum, .maximum = maximum, .step = 1},
          part.Read(value),
          kDecimal,
          part.digits,
          part.opening,
          part.closing,
          {edit.layout.value_column() + part.column, edit.row}};
}

// A step that would pass a limit lands on it, and from there the value wraps.
QuestionNumber Adjusted(QuestionNumber value, const NumericRange& range, Adjustment adjustment) {
  if (adjustment == Adjustment::kIncrease) {
    // In a range of 0 to 10 with a step of 4, 8 becomes 12 and is clamped to 10; the next increase
    // gives 0. A value below the minimum is lifted to at least the minimum.
    return value < range.maximum ? std::clamp(value + range.step, range.minimum, range.maximum) : range.minimum;
  }
  return value > range.minimum ? std::clamp(value - range.step, range.minimum, range.maximum) : range.maximum;
}

bool Commits(EFI_INPUT_KEY key) {
  return key.UnicodeChar == CHAR_CARRIAGE_RETURN || key.ScanCode == SCAN_UP || key.ScanCode == SCAN_DOWN ||
         key.ScanCode == SCAN_LEFT || key.ScanCode == SCAN_RIGHT;
}

// Keeps the number as it stood after each digit, so that erasing a digit only lowers the count. It
// refers to the layout and the field without copying them, so both must outlive it.
class NumberTyping {
 public:
  NumberTyping(const Layout& layout, const NumberField& field) : layout_(layout), field_(field) {
    values_[0] = field.value;
  }

  Result<QuestionNumber> Run() {
    DrawField();
    while (true) {
      const EFI_INPUT_KEY key = AwaitKey();
      const bool is_sign = key.UnicodeChar == u'+' || key.UnicodeChar == u'-';
      if (key.ScanCode == SCAN_ESC) return EFI_DEVICE_ERROR;
      // In a signed field a minus starts a negative number and a plus does nothing. In the others
      // both signs commit, as Enter and the arrow keys do.
      if (is_sign && field_.range.is_signed) {
        if (key.UnicodeChar == u'-') TypeMinus();
      } else if (is_sign || Commits(key)) {
        // Typing checks only the limit that further digits move towards, so the other one is
        // checked here. In a range of 10 to 99, a 5 can be typed, since 50 may follow, but not
        // committed alone. With nothing typed, the old value is committed if it is in range.
        if (InRange()) return QuestionNumber{value()};
        MarkError(true);
      } else if (key.UnicodeChar == CHAR_BACKSPACE) {
        EraseLast();
      } else if (key.UnicodeChar != CHAR_NULL) {
        TypeDigit(key.UnicodeChar);
      }
    }
  }

 private:
  QuestionNumber value() const { return values_[digits_]; }
  bool InRange() const { return value() >= field_.range.minimum && value() <= field_.range.maximum; }
  void MarkError(bool on) const { ShowStatusMark(layout_, StatusMark::kInputError, on); }

  ScreenPoint Cursor() const {
    return field_.point.Right(static_cast<int>(field_.opening.size()) + (negative_ ? 1 : 0) + digits_);
  }

  void Echo(CHAR16 character) const {
    SetTextColor(kHighlightColor);
    PutCharAt(Cursor(), character);
  }

  void DrawField() const {
    SetTextColor(kHighlightColor);
    // The field starts out blank; the old value is not shown while typing.
    PutStringAt(PutBlanksAt(PutStringAt(field_.point, field_.opening), field_.width), field_.closing);
    MoveCursorTo(Cursor());
  }

  void TypeMinus() {
    if (negative_ || digits_ > 0) return;
    Echo(u'-');
    negative_ = true;
  }

  void TypeDigit(CHAR16 character) {
    if (!IsHexDigitChar(character) || HexDigitValue(character) >= field_.radix) return MarkError(true);
    // The minus takes up one of the places. This bound also keeps the digit count within the array
    // of values.
    if (digits_ + (negative_ ? 1 : 0) == field_.width) return;
    const int digit = HexDigitValue(character);
    // The first digit replaces the old value instead of extending it. Digits of a negative number
    // are subtracted: -1 followed by a 2 gives -10 - 2 = -12.
    const QuestionNumber typed = (digits_ == 0 ? 0 : value()) * field_.radix + (negative_ ? -digit : digit);
    const bool refused = negative_ ? typed < field_.range.minimum : typed > field_.range.maximum;
    MarkError(refused);
    if (refused) return;
    // The cursor's place follows from the digit count, so the digit must be printed before it is
    // counted. Erasing does the reverse: it lowers the count first and then blanks the place that
    // became free.
    Echo(character);
    values_[++digits_] = typed;
  }

  void EraseLast() {
    if (digits_ == 0 && !negative_) return;
    if (digits_ > 0) {
      // The minus goes only after the last digit has gone.
      --digits_;
    } else {
      negative_ = false;
    }
    MarkError(false);
    Echo(u' ');
  }

  const Layout& layout_;
  const NumberField& field_;
  QuestionNumber values_[kLongestField + 1];  // By the number of digits typed; with none, the old value.
  int digits_ = 0;
  bool negative_ = false;
};

// A day that the new month lacks becomes its last; one that the new year lacks, the first.
void MendDay(const Edit& edit, EFI_HII_DATE& date) {
  if (date.Day <= DaysOfMonth(date)) return;
  // January 31 moved to April becomes April 30, while February 29 moved to a year without it
  // becomes February 1.
  date.Day = IsDatePart(edit, offsetof(EFI_HII_DATE, Year)) ? 1 : DaysOfMonth(date);
}

StatementValue ValueWith(const Edit& edit, QuestionNumber number) {
  // Starts from the whole old value, so that the parts of a date or time that are not edited stay.
  StatementValue value{.Type = edit.statement.Value.Type, .Value = edit.statement.Value.Value};
  if (!IsDateOrTime(edit.opcode())) {
    value.Value.u64 = static_cast<uint64_t>(number);
    return value;
  }
  ClockPart::Of(edit.opcode(), edit.part).Write(value.Value, static_cast<uint64_t>(number));
  // Must follow the write, since the day is measured against the new month and year.
  if (edit.opcode().code() == EFI_IFR_DATE_OP) MendDay(edit, value.Value.date);
  return value;
}

Result<void> DrawAdjusted(const Edit& edit, const NumberField& field, QuestionNumber number) {
  String text;
  if (IsDateOrTime(edit.opcode())) {
    text = TRY(ClockPart::Of(edit.opcode(), edit.part).Format(edit.opcode(), ValueWith(edit, number).Value));
  } else {
    text = TRY(String::Join({field.opening, TRY(FormatNumericValue(edit.opcode(), number)), field.closing}));
    SetTextColor(kMenuColor);
    // The new text may be shorter, as from 100 to 99. A clock part skips this, because the blanks
    // would wipe out the parts to its right.
    PutBlanksAt(field.point, edit.layout.value_width());
  }
  SetTextColor(kHighlightColor);
  PutStringAt(field.point, text);
  return {};
}

}  // namespace

Result<void> EditNumericDateTime(const Edit& edit) {
  const NumberField field = IsDateOrTime(edit.opcode()) ? ClockField(edit) : NumericField(edit);
  // No number could be committed in such a range.
  if (field.range.minimum > field.range.maximum) return EFI_DEVICE_ERROR;
  // Removes the error mark on each way out from here, including a cancelled entry.
  const ScopeExit clear_mark([&] { ShowStatusMark(edit.layout, StatusMark::kInputError, false); });

  QuestionNumber number = 0;
  if (edit.adjustment == Adjustment::kNone) {
    number = TRY(NumberTyping(edit.layout, field).Run());
  } else {
    number = Adjusted(field.value, field.range, edit.adjustment);
    TRY(DrawAdjusted(edit, field, number));
  }
  edit.result.Value = ValueWith(edit, number);
  return {};
}

}  // namespace lumvo::setup::presenter
