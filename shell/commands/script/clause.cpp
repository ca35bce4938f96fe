// Evaluates the tests and comparisons of if.
#include "shell/commands/script/clause.h"

#include "shell/commands/script/commands.h"
#include "shell/lib/collation.h"
#include "shell/lib/environment.h"
#include "shell/lib/file_list.h"
#include "shell/lib/files.h"
#include "shell/lib/numbers.h"

namespace lumvo::shell::commands::script {
namespace {

using Words = std::span<const TerminatedText>;

// Decides whether one clause of a condition holds. EvaluateClause takes off a leading "not", then
// EvaluatePlainClause looks for a test keyword and otherwise treats the words as operand,
// operator, operand. Compare turns both operands into text, orders them as numbers or as text, and
// looks up in the operator's row whether that order satisfies it. Malformed input travels back as
// an error, apart from a clause that is merely false.
bool HasProfile(Text name) {
  const Result<String> value = ReadEnvVariable(u"profiles");
  if (!value) return false;
  const Text profiles = *value;
  const size_t start = profiles.find(name);
  // The name must stand between semicolons: in ";abc1;", "abc1" holds but "abc" does not, because
  // a 1 follows it.
  return start != Text::npos && start > 0 && profiles[start - 1] == u';' &&
         CharAt(profiles, start + name.size()) == u';';
}

bool Exists(Text pattern) { return FileExistsAt(pattern).has_value(); }

struct Test {
  Text keyword;
  Text name_in_messages;
  bool (*holds)(Text operand);
  bool takes_next_word = false;
};

constexpr Test kTests[] = {
    {u"isint", u"isint", [](Text operand) { return IsNumberText(operand); }},
    {u"exists", u"exist(s)", Exists, true},
    {u"exist", u"exist(s)", Exists, true},
    {u"available", u"available", [](Text operand) { return FindFileAlongPath(operand).has_value(); }},
    {u"profile", u"profile", HasProfile},
};

// Bits added to the code in the parentheses. On a 64-bit build efierror(5) becomes
// 0x8000000000000005.
constexpr struct {
  Text keyword;
  uint64_t bits;
} kErrorOperands[] = {
    {u"efierror", EFI_ERROR_BIT},
    {u"pierror", EFI_ERROR_BIT | EFI_ERROR_BIT >> 2},
    {u"oemerror", EFI_ERROR_BIT | EFI_ERROR_BIT >> 1},
};

// The orders for which a comparison holds.
struct Operator {
  Text name;
  bool less;
  bool equal;
  bool greater;
  bool is_unsigned = false;
};

// The three flags tell whether the operator holds for less, equal and greater; "ne" holds for less
// and greater but not for equal.
constexpr Operator kOperators[] = {
    {u"gt", false, false, true},       {u"lt", true, false, false},        {u"eq", false, true, false},
    {u"ne", true, false, true},        {u"ge", false, true, true},         {u"le", true, true, false},
    {u"==", false, true, false},       {u"ugt", false, false, true, true}, {u"ult", true, false, false, true},
    {u"uge", false, true, true, true}, {u"ule", true, true, false, true},
};

// What follows the keyword and its blanks, if the word begins with it.
std::optional<Text> ConsumeKeyword(Text word, Text keyword) {
  if (!StartsWithNoCase(word, keyword)) return std::nullopt;
  return TrimStart(word.substr(keyword.size()));
}

EFI_STATUS FailOperand(Text what) { return Fail(EFI_INVALID_PARAMETER, kBadOperand, what); }

// The caller ensures that rest is empty or begins with a parenthesis. For "exist(a.nsh)" rest is
// "(a.nsh)", 7 characters, of which the middle 5 are the operand.
Result<bool> RunTest(const Test& test, Text rest, Words words) {
  // The form without parentheses, as in "exist a.nsh", needs exactly two words.
  if (test.takes_next_word && rest.empty() && words.size() == 2) return test.holds(words[1]);
  if (!rest.ends_with(u')')) return FailOperand(test.name_in_messages);
  return test.holds(rest.substr(1, rest.size() - 2));
}

bool IsErrorOperand(Text word) {
  return std::ranges::any_of(kErrorOperands, [word](const auto& form) { return StartsWithNoCase(word, form.keyword); });
}

Result<String> ReadOperand(Text word) {
  for (const auto& [keyword, bits] : kErrorOperands) {
    const std::optional<Text> rest = ConsumeKeyword(word, keyword);
    if (!rest) continue;
    if (!rest->starts_with(u'(') || !rest->contains(u')')) return FailOperand(keyword);
    const Result<uint64_t> code = TextToUint64(rest->substr(1, rest->find(u')') - 1));
    if (!code) return FailOperand(keyword);
    return FormatText(u"0x%lx", *code | bits);
  }
  return String::From(word);
}

// A negative number is negated in unsigned arithmetic. On a 64-bit build "-1" becomes 2^64 - 1,
// which a signed comparison reads as -1 and an unsigned one, such as "ugt", as the largest value.
uint64_t ValueOf(Text number) {
  return number.starts_with(u'-') ? -TextToUintn(number.substr(1)) : TextToUintn(number);
}

// Numbers are compared by value only if both operands are numbers: 10 is greater than 9 by value,
// but as text "10" comes before "9".
std::strong_ordering OrderOf(Text first, Text second, bool is_unsigned, ComparisonOptions options) {
  if (options.numbers_as_text || !IsNumberText(first) || !IsNumberText(second)) {
    return (options.ignore_case ? CompareTextNoCase(first, second) : WideStrCompare(first, second)) <=> 0;
  }
  if (is_unsigned) return ValueOf(first) <=> ValueOf(second);
  return static_cast<int64_t>(ValueOf(first)) <=> static_cast<int64_t>(ValueOf(second));
}

Result<bool> Compare(Words words, ComparisonOptions options) {
  constexpr size_t kWords = 3;
  if (words.size() < kWords) return FailOperand(words[0]);
  if (words.size() > kWords && !IsErrorOperand(words[0])) {
    return Fail(EFI_INVALID_PARAMETER, kTextAfterComparison, words[2]);
  }
  const String first = TRY(ReadOperand(words[0]));
  const auto* test =
      std::ranges::find_if(kOperators, [&](const Operator& row) { return StartsWithNoCase(words[1], row.name); });
  if (test == std::end(kOperators)) return Fail(EFI_INVALID_PARAMETER, kBadOperator, words[1]);
  const String second = TRY(ReadOperand(words[2]));
  const std::strong_ordering order = OrderOf(first, second, test->is_unsigned, options);
  return order < 0 ? test->less : order > 0 ? test->greater : test->equal;
}

Result<bool> EvaluatePlainClause(Words words, ComparisonOptions options) {
  for (const Test& test : kTests) {
    // A word such as "profiles" merely begins like a keyword.
    const std::optional<Text> rest = ConsumeKeyword(words[0], test.keyword);
    if (rest && (rest->empty() || rest->starts_with(u'('))) return RunTest(test, *rest, words);
  }
  return Compare(words, options);
}

}  // namespace

// Only one "not" is taken off, and it must be a whole word.
Result<bool> EvaluateClause(Words words, ComparisonOptions options) {
  if (!EqualsNoCase(words[0], u"not")) return EvaluatePlainClause(words, options);
  if (words.size() == 1) return FailOperand(words[0]);
  // TRY returns an error before the negation applies, so a malformed clause does not turn into a
  // true one.
  return !TRY(EvaluatePlainClause(words.subspan(1), options));
}

}  // namespace lumvo::shell::commands::script
