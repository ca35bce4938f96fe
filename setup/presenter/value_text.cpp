// Writes the value column's text for each kind of statement, and repairs one-ofs and ordered lists whose values match
// no option.
#include "setup/presenter/value_text.h"

#include "base/hii/console_drawing.h"
#include "base/print/text_builder.h"
#include "setup/presenter/texts.h"
#include "setup/presenter/values.h"

namespace lumvo::setup::presenter {
namespace {

constexpr ClockPart kDateParts[ClockPart::kCount] = {
    {offsetof(EFI_HII_DATE, Month), sizeof(uint8_t), 1, 12, EFI_QF_DATE_MONTH_SUPPRESS, 0, u"[", 2, u"/"},
    {offsetof(EFI_HII_DATE, Day), sizeof(uint8_t), 1, 31, EFI_QF_DATE_DAY_SUPPRESS, 4, u"", 2, u"/"},
    {offsetof(EFI_HII_DATE, Year), sizeof(uint16_t), 1, UINT16_MAX, EFI_QF_DATE_YEAR_SUPPRESS, 7, u"", 4, u"]"},
};

constexpr ClockPart kTimeParts[ClockPart::kCount] = {
    {offsetof(EFI_HII_TIME, Hour), sizeof(uint8_t), 0, 23, QF_TIME_HOUR_SUPPRESS, 0, u"[", 2, u":"},
    {offsetof(EFI_HII_TIME, Minute), sizeof(uint8_t), 0, 59, QF_TIME_MINUTE_SUPPRESS, 4, u"", 2, u":"},
    {offsetof(EFI_HII_TIME, Second), sizeof(uint8_t), 0, 59, QF_TIME_SECOND_SUPPRESS, 7, u"", 2, u"]"},
};

// The option's own text may end in wide glyphs.
Result<void> AppendOption(String& text, const DisplayedOption& option, EFI_HII_HANDLE list) {
  TRY(text.Append(u'<'));
  TRY(text.Append(GetStringOrPlaceholder(list, OpcodeOf(option).As<EFI_IFR_ONE_OF_OPTION>().Option)));
  TRY(text.Append(kNarrowMarker));
  return text.Append(u'>');
}

Result<String> OneOfText(const DisplayedStatement& statement, EFI_HII_HANDLE list) {
  const DisplayedOption* option = FindOptionByValue(statement, statement.Value, list);
  String text;
  TRY(AppendOption(text, option == nullptr ? OptionsOf(statement).front() : *option, list));
  return text;
}

// The listed options, then those that the list lacks while it has room.
Result<Vector<const DisplayedOption*>> CompletedList(const DisplayedStatement& statement) {
  const OrderedList list(statement);
  auto options = TRY(list.ListedOptions());
  if (list.size() == list.capacity()) return options;
  for (const DisplayedOption& option : OptionsOf(statement)) {
    if (!list.Contains(option)) TRY(options.Append(&option));
  }
  return options;
}

Result<String> OrderedListText(const DisplayedStatement& statement, EFI_HII_HANDLE list) {
  String text;
  for (const DisplayedOption* option : TRY(CompletedList(statement))) {
    TRY(AppendOption(text, *option, list));
    TRY(text.Append(CHAR_CARRIAGE_RETURN));
  }
  return text;
}

bool HasStrayElement(const OrderedList& list) {
  for (size_t index = 0, count = list.size(); index < count; ++index) {
    if (list.OptionAt(index) == nullptr) return true;
  }
  return false;
}

bool LacksAnOption(const DisplayedStatement& statement, const OrderedList& list) {
  if (list.size() == list.capacity()) return false;
  for (const DisplayedOption& option : OptionsOf(statement)) {
    if (!list.Contains(option)) return true;
  }
  return false;
}

Result<Buffer> RepairedList(const DisplayedStatement& statement) {
  const OrderedList list(statement);
  if (!HasStrayElement(list)) return list.Encode(TRY(CompletedList(statement)));
  Vector<const DisplayedOption*> options;
  for (const DisplayedOption& option : OptionsOf(statement)) TRY(options.Append(&option));
  return list.Encode(options);
}

}  // namespace

Result<String> ValueText(const DisplayedStatement& statement, EFI_HII_HANDLE list) {
  const Opcode opcode = OpcodeOf(statement);
  const bool has_options = !OptionsOf(statement).empty();
  switch (opcode.code()) {
    case EFI_IFR_ONE_OF_OP: return has_options ? OneOfText(statement, list) : String();
    case EFI_IFR_ORDERED_LIST_OP: return has_options ? OrderedListText(statement, list) : String();
    case EFI_IFR_CHECKBOX_OP: return String::From(statement.Value.Value.b != 0 ? u"[X]" : u"[ ]");
    case EFI_IFR_NUMERIC_OP: {
      const QuestionNumber value = NumericRange::Of(opcode).Interpret(statement.Value.Value.u64);
      return String::Join({u"[", TRY(FormatNumericValue(opcode, value)), u"]"});
    }
    case EFI_IFR_STRING_OP: {
      const Text text = ValueAsText(statement.Value);
      return String::From(text.empty() ? u"_" : text);
    }
    default: return String();
  }
}

Result<String> FormatNumericValue(Opcode numeric, QuestionNumber value) {
  const auto magnitude = static_cast<uint64_t>(value < 0 ? -value : value);
  switch (numeric.As<EFI_IFR_NUMERIC>().Flags & EFI_IFR_DISPLAY) {
    case EFI_IFR_DISPLAY_INT_DEC:
    case EFI_IFR_DISPLAY_UINT_DEC: return FormatText(u"%s%lu", Text(value < 0 ? u"-" : u""), magnitude);
    case EFI_IFR_DISPLAY_UINT_HEX: return FormatText(u"%lx", magnitude);
    default: return String();
  }
}

const ClockPart& ClockPart::Of(Opcode date_or_time, int part) {
  return std::span(date_or_time.code() == EFI_IFR_DATE_OP ? kDateParts : kTimeParts)[part];
}

uint64_t ClockPart::Read(const EFI_IFR_TYPE_VALUE& value) const {
  return LoadZeroExtended<uint64_t>(BytesOf(value).subspan(offset, size));
}

void ClockPart::Write(EFI_IFR_TYPE_VALUE& value, uint64_t number) const {
  CopyZeroExtended(MutableBytesOf(value).subspan(offset, size), BytesOf(number));
}

Result<String> ClockPart::Format(Opcode date_or_time, const EFI_IFR_TYPE_VALUE& value) const {
  String number;
  if ((date_or_time.As<EFI_IFR_DATE>().Flags & suppress_flag) != 0) {
    TRY(number.Resize(digits, u' '));
  } else if (IsUnknown(value)) {
    TRY(number.Resize(digits, u'?'));
  } else {
    number = TRY(FormatText(u"%0*lu", digits, Read(value)));
  }
  return String::Join({opening, number, closing});
}

bool NeedsRepair(const DisplayedStatement& statement, EFI_HII_HANDLE list) {
  if (OptionsOf(statement).empty()) return false;
  switch (OpcodeOf(statement).code()) {
    case EFI_IFR_ONE_OF_OP: return FindOptionByValue(statement, statement.Value, list) == nullptr;
    case EFI_IFR_ORDERED_LIST_OP: {
      const OrderedList elements(statement);
      return HasStrayElement(elements) || LacksAnOption(statement, elements);
    }
    default: return false;
  }
}

Result<void> RepairValue(DisplayedStatement& statement, DisplayResult& result) {
  if (OpcodeOf(statement).code() == EFI_IFR_ORDERED_LIST_OP) {
    ReturnBuffer(result, statement, TRY(RepairedList(statement)));
  } else {
    ReturnOption(result, OptionsOf(statement).front());
  }
  result.Statement = &statement;
  return {};
}

}  // namespace lumvo::setup::presenter
