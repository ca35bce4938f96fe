// The grammar of every command's arguments: flags, their values, and positional values.
#pragma once

#include <optional>

#include "base/text/string.h"

namespace lumvo::shell::inline lib {

enum class CommandFlagKind : uint8_t {
  kAlone,
  kValue,       // -n 5
  kGluedValue,  // -ahs
  kTwoValues,   // The next two arguments, joined by a blank.
  kAllValues,   // All arguments up to the next flag, joined by blanks.
  kTimeValue,   // As kValue, but where numbers are allowed it may look like -12:30.
};

struct CommandFlagEntry {
  Text name;
  CommandFlagKind kind = CommandFlagKind::kAlone;
};

struct ParsedParameter {
  TerminatedText name;  // As typed.
  CommandFlagKind kind;
  std::optional<String> value;
};

// A parsed argument vector, which must outlive this. "-?" and "-b" are flags whatever the table says.
class ParsedParameters {
 public:
  // With numbers allowed, -5 is a value rather than a flag. A flag that the table lacks is EFI_VOLUME_CORRUPTED.
  Result<void> ParseCommandParameters(std::span<const CommandFlagEntry> table,
                                      std::span<const TerminatedText> arguments, bool numbers_allowed);

  // The argument that the table lacked.
  TerminatedText UnknownFlag() const { return unknown_flag_; }

  bool HasFlag(Text key) const { return FindFlag(key) != nullptr; }

  // Of the flag's last occurrence; nothing if the flag or its value is missing.
  std::optional<TerminatedText> GetFlagValue(Text key) const;

  // Position 0 is the command word.
  std::optional<TerminatedText> GetPositionalValue(size_t position) const;
  size_t CountPositionalValues() const { return positional_.size(); }

  // The positional values behind the command word.
  std::span<const TerminatedText> Arguments() const { return positional_.View().subspan(positional_.empty() ? 0 : 1); }

 private:
  const ParsedParameter* FindFlag(Text key) const;

  Vector<ParsedParameter> flags_;
  Vector<TerminatedText> positional_;
  TerminatedText unknown_flag_;
};

}  // namespace lumvo::shell::inline lib
