// The shell's pure text work: numbers, paths, flags, arguments, redirection plans, options and manual pages.
#include <format>

#include "shell/core/syntax/arguments.h"
#include "shell/core/syntax/expansion.h"
#include "shell/core/syntax/redirection_plan.h"
#include "shell/core/syntax/startup_options.h"
#include "shell/lib/hex_dump.h"
#include "shell/lib/manual_page.h"
#include "shell/lib/numbers.h"
#include "shell/lib/parameters.h"
#include "shell/lib/paths.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using namespace shell;
using namespace shell::core;

void ExpectEach(auto function, std::initializer_list<std::pair<Text, std::string>> cases) {
  for (const auto& [input, expected] : cases) EXPECT_EQ(function(input), expected) << Utf8(input);
}

std::string Shown(EFI_STATUS status) { return testing::PrintToString(status); }
std::string Shown(const Result<String>& text) { return text ? Utf8(*text) : Shown(text.error()); }
std::string Shown(const Result<uint64_t>& number) { return number ? std::to_string(*number) : Shown(number.error()); }

const std::string kInvalid = Shown(EFI_INVALID_PARAMETER);

TEST(ShellNumbers, AreDecimalUnlessTheyCannotBe) {
  ExpectEach([](Text text) { return Shown(TextToUint64(text)); }, {{u"010", "10"},
                                                                   {u"0x1F", "31"},
                                                                   {u"00X10", "16"},
                                                                   {u"ab", "171"},
                                                                   {u"-5", "0"},
                                                                   {u"0", "0"},
                                                                   {u"18446744073709551615", "18446744073709551615"},
                                                                   {u"18446744073709551616", Shown(EFI_DEVICE_ERROR)},
                                                                   {u"0x10000000000000000", Shown(EFI_DEVICE_ERROR)},
                                                                   {u"", kInvalid},
                                                                   {u"-", kInvalid},
                                                                   {u"x10", kInvalid},
                                                                   {u"1 2", kInvalid},
                                                                   {u"1g", kInvalid}});
  EXPECT_EQ(Must(TextToUint64(u"10", kHexadecimal)), 16U);
  EXPECT_EQ(TextToUintn(u" 12 34"), 12U);
  EXPECT_EQ(TextToUintn(u"0x 5"), SIZE_MAX);
}

TEST(ShellPaths, AreNormalised) {
  ExpectEach([](Text path) { return Shown(NormalizePath(path)); }, {{u"fs0:/a//b\\.\\c", "fs0:\\a\\b\\c"},
                                                                    {u"fs0:\\a\\.", "fs0:\\a\\"},
                                                                    {u"fs0:\\a\\b\\..", "fs0:\\a\\"},
                                                                    {u"fs0:\\a\\..\\..\\..\\b", "fs0:\\b"},
                                                                    {u"fs0:\\a\\..b\\..\\c", "fs0:\\a\\c"},
                                                                    {u"fs0:a\\..\\b", "fs0:b"},
                                                                    {u"..\\..\\a", "..\\..\\a"},
                                                                    {u"a\\..\\..\\b", "..\\b"},
                                                                    {u".\\..\\a", ".\\..\\a"},
                                                                    {u"fs0:", "fs0:"}});
}

TEST(ShellPaths, LoseTheirLastItem) {
  ExpectEach(
      [](Text path) { return Utf8(TrimLastPathItem(path)); },
      {{u"fs0:\\a\\b", "fs0:\\a\\"}, {u"fs0:\\a\\", "fs0:\\"}, {u"fs0:a", "fs0:"}, {u"fs0:\\", "fs0:\\"}, {u"a", "a"}});
}

TEST(ShellArguments, FollowQuotesAndCarets) {
  const auto split = [](Text line) {
    const auto arguments = BuildArgumentVector(line);
    std::string shown = arguments ? "" : Shown(arguments.error());
    for (size_t index = 0; arguments && index < arguments->size(); ++index)
      shown += "[" + Utf8((*arguments)[index]) + "]";
    return shown;
  };
  ExpectEach(split, {{u" \t ", ""},
                     {u"a   b\tc", "[a][b\tc]"},
                     {u"a\"b c\"d x^ y", "[ab cd][x y]"},
                     {u"\"\" ^\"a ^^ b^", "[][\"a][^][b]"},
                     {u"\"a^\" b\"", "[a\" b]"},
                     {u"a \"b c", kInvalid}});
}

TEST(ShellFlags, TakeTheirValues) {
  using enum CommandFlagKind;
  static constexpr CommandFlagEntry kTable[] = {
      {u"-a"}, {u"-n", kValue}, {u"-l", kGluedValue}, {u"-p", kTwoValues}, {u"-r", kAllValues}, {u"-z", kTimeValue}};
  const auto parse = [](bool numbers_allowed) {
    return [=](Text line) {
      const Vector<String> words = Must(BuildArgumentVector(line));
      const std::vector<TerminatedText> arguments(words.begin(), words.end());
      ParsedParameters parsed;
      if (!parsed.ParseCommandParameters(kTable, arguments, numbers_allowed))
        return "unknown " + Utf8(parsed.UnknownFlag());
      std::string shown;
      for (const auto& [name, kind] : kTable) {
        if (parsed.HasFlag(name))
          shown += std::format("{}({})", Utf8(name), Utf8(parsed.GetFlagValue(name).value_or(u"?")));
      }
      for (const Text argument : parsed.Arguments()) shown += "[" + Utf8(argument) + "]";
      return shown;
    };
  };
  ExpectEach(parse(false), {{u"c x -A -b y", "-a(?)[x][y]"},
                            {u"c -n 1 -n 2 3", "-n(2)[3]"},
                            {u"c -n -a", "-a(?)-n(?)"},
                            {u"c -l2", "-l(2)"},
                            {u"c -L2", "-l(2)"},
                            {u"c -p 1 2 3", "-p(1 2)[3]"},
                            {u"c -r 1 2 -a 3", "-a(?)-r(1 2)[3]"},
                            {u"c ^^-x", "[-x]"},
                            {u"c -n -5", "unknown -5"},
                            {u"c /x", "unknown /x"}});
  ExpectEach(parse(true),
             {{u"c -n -5 +0x6", "-n(-5)[+0x6]"}, {u"c -z -12:30", "-z(-12:30)"}, {u"c -n -1:2", "unknown -1:2"}});
}

TEST(ShellExpansion, RemovesOnlyWhatLooksLikeAVariable) {
  const auto remove = [](Text text) {
    String line = Must(String::From(text));
    RemoveUnsetVariables(line);
    return Utf8(line);
  };
  ExpectEach(remove, {{u"a%b%%c_1%d", "ad"},
                      {u"%1a% %% 5%", "%1a% %% 5%"},
                      {u"^%a% x", "^%a% x"},
                      {u"\"%a%\" 50% \"%b%\"", "\"\" 50% \"\""}});
}

TEST(ShellRedirections, ArePlanned) {
  const auto plan_of = [](Text line) {
    const Result<RedirectionPlan> plan = PlanRedirections(line);
    if (!plan) return Shown(plan.error());
    std::string shown = Utf8(plan->command);
    for (const auto& [stream, target] :
         {std::pair{"in", &plan->input}, {"out", &plan->output}, {"err", &plan->error}}) {
      if (!*target) continue;
      const auto& [name, kind, append] = **target;
      shown += std::format(" {}{}{}[{}]", stream, append ? "+" : "=", "UAV"[std::to_underlying(kind)], Utf8(name));
    }
    return shown;
  };
  ExpectEach(plan_of, {{u"c a>b >x", "c a>b >x"},
                       {u"c \" > \" ^> x", "c \" > \" ^> x"},
                       {u"c x 2>> e <a i 1>a o y", "c x in=A[i] out=A[o] err+U[e]"},
                       {u"c >  \"a b\" <v %v%", "c in=V[v] out=U[a b]"},
                       {u"c >> d\\\"a b\"", "c out+U[d\\a b]"},
                       {u"c 1>>v a >v b", "c out+V[a]"},
                       {u"c >v x < x", "c in=U[x] out=V[x]"},
                       {u"c > a > b", Shown(EFI_NOT_FOUND)},
                       {u"c 1> a > b", kInvalid},
                       {u"c > a >v b", kInvalid},
                       {u"c > a 2> A", kInvalid},
                       {u"c <v a >v a", kInvalid},
                       {u"c > \" \"", kInvalid},
                       {u"c > < a", kInvalid}});
}

TEST(ShellOptions, EndAtTheStartCommand) {
  const auto parse = [](Text line) {
    const Vector<String> arguments = Must(BuildArgumentVector(line));
    StartupOptions options;
    if (!options.ParseStartupOptions(arguments)) return "unknown " + Utf8(options.unknown_option);
    return std::format("{:x} {} {}", options.option_bits, options.startup_delay, Utf8(options.start_command));
  };
  ExpectEach(parse, {{u"s", "0 5 "},
                     {u"-NoMap -delay :3", "a0 3 "},
                     {u"s -delay 0x10 -nointerrupt", "90 0 "},
                     {u"s -delay go -exit \"a b\"", "82 5 go -exit \"a b\""},
                     {u"s -delay:3", "unknown -delay:3"}});
}

TEST(ShellManualPages, GiveTheWantedSections) {
  constexpr Text kPage =
      u"# note\n .TH Tool 0 \"x\"\r\n.SH NAME\r\nname\r\n#note\n.SH  OPTIONS\noptions\n\n.SH EXAMPLES\n"
      u"examples\n.TH other 0\n.SH NAME\nother\n";
  EXPECT_EQ(Shown(ReadManualPage(kPage, u"fs0:\\tool", std::nullopt)), "name\r\noptions\r\n\r\nexamples\r\n");
  EXPECT_EQ(Shown(ReadManualPage(kPage, u"tool", u"EXAMPLES,NAME")), "name\r\nexamples\r\n");
  EXPECT_STATUS(ReadManualPage(kPage, u"tool", u"NAMES"), EFI_NOT_FOUND);
  EXPECT_STATUS(ReadManualPage(kPage, u"too", std::nullopt), EFI_NOT_FOUND);
  EXPECT_STATUS(ReadManualPage(kPage, u"other", std::nullopt), EFI_NOT_FOUND);
}

TEST(ShellHexDump, PadsItsLastLine) {
  TextBuilder text;
  AppendHexDump(text, 2, 0x1F8, BytesOf(AsciiText("0123456789%N{~\x7F\x80\n")));
  EXPECT_EQ(Shown(text.Finish()),
            "  000001F8: 30 31 32 33 34 35 36 37-38 39 25 4E 7B 7E 7F 80  *0123456789%N{~..*\r\n"
            "  00000208: 0A                                               *.*\r\n");
}

}  // namespace
}  // namespace lumvo::tests
