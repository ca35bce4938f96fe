// Sorts the arguments of a command into flags, flag values and positional values.
#include "shell/lib/parameters.h"

#include "shell/lib/collation.h"
#include "shell/lib/numbers.h"

namespace lumvo::shell::inline lib {
namespace {

using enum CommandFlagKind;

constexpr Text kFlagMarks = u"-/+";

std::optional<CommandFlagKind> KindOfFlag(std::span<const CommandFlagEntry> table, Text argument) {
  if (argument == u"-?" || argument == u"-b") return kAlone;
  for (const auto& [name, kind] : table) {
    if (kind == kGluedValue ? StartsWithNoCase(argument, name) : EqualsNoCase(argument, name)) return kind;
  }
  return std::nullopt;
}

size_t ValuesWantedBy(CommandFlagKind kind) {
  switch (kind) {
    case kValue:
    case kTimeValue: return 1;
    case kTwoValues: return 2;
    case kAllValues: return SIZE_MAX;
    default: return 0;
  }
}

bool LooksLikeFlag(Text argument, bool numbers_allowed, bool time_numbers) {
  if (!kFlagMarks.contains(CharAt(argument, 0))) return false;
  const bool is_signed = argument.front() != u'/';
  return !(is_signed && numbers_allowed && IsHexOrDecimalText(argument.substr(1), {.time_numbers = time_numbers}));
}

Result<void> AddValue(ParsedParameter& flag, Text value) {
  flag.value = TRY(flag.value ? String::Join({*flag.value, u" ", value}) : String::From(value));
  return {};
}

}  // namespace

Result<void> ParsedParameters::ParseCommandParameters(std::span<const CommandFlagEntry> table,
                                                      std::span<const TerminatedText> arguments, bool numbers_allowed) {
  size_t values_wanted = 0;
  for (const TerminatedText argument : arguments) {
    if (const auto kind = KindOfFlag(table, argument)) {
      TRY(flags_.Append({argument, *kind, std::nullopt}));
      values_wanted = ValuesWantedBy(*kind);
    } else if (LooksLikeFlag(argument, numbers_allowed, values_wanted > 0 && flags_.back().kind == kTimeValue)) {
      unknown_flag_ = argument;
      return EFI_VOLUME_CORRUPTED;
    } else if (values_wanted > 0) {
      TRY(AddValue(flags_.back(), argument));
      --values_wanted;
    } else {
      const bool escaped = argument.starts_with(u'^') && kFlagMarks.contains(CharAt(argument, 1));
      TRY(positional_.Append(argument.From(escaped ? 1 : 0)));
    }
  }
  return {};
}

const ParsedParameter* ParsedParameters::FindFlag(Text key) const {
  for (size_t index = flags_.size(); index-- > 0;) {
    const ParsedParameter& flag = flags_[index];
    if ((flag.kind == kGluedValue && StartsWithNoCase(flag.name, key)) || EqualsNoCase(flag.name, key)) return &flag;
  }
  return nullptr;
}

std::optional<TerminatedText> ParsedParameters::GetFlagValue(Text key) const {
  const ParsedParameter* flag = FindFlag(key);
  if (flag == nullptr) return std::nullopt;
  if (flag->kind == kGluedValue) return flag->name.From(key.size());
  return flag->value.transform([](const String& value) { return value.View(); });
}

std::optional<TerminatedText> ParsedParameters::GetPositionalValue(size_t position) const {
  if (position >= positional_.size()) return std::nullopt;
  return positional_[position];
}

}  // namespace lumvo::shell::inline lib
