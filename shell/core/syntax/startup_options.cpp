// Reads the shell's start-up options.
#include "shell/core/syntax/startup_options.h"

#include "shell/core/syntax/scanner.h"
#include "shell/lib/collation.h"
#include "shell/lib/numbers.h"

namespace lumvo::shell::core {
namespace {

struct Option {
  Text name;
  StartupOptionBits bit;
};

constexpr Option kOptions[] = {
    {u"-startup", kStartup},
    {u"-nostartup", kNoStartup},
    {u"-noconsoleout", kNoConsoleOut},
    {u"-noconsolein", kNoConsoleIn},
    {u"-nointerrupt", kNoInterrupt},
    {u"-nomap", kNoMap},
    {u"-noversion", kNoVersion},
    {u"-delay", kDelay},
    {u"-exit", kExit},
    {u"-nonest", kNoNest},
};

Result<uint64_t> ReadDelay(Text value) { return TextToUint64(value.substr(value.starts_with(u':') ? 1 : 0)); }

Result<String> JoinQuoted(std::span<const String> words) {
  String line;
  for (const String& word : words) {
    const Text quote = word.View().contains(u' ') ? u"\"" : u"";
    line = TRY(String::Join({line, line.empty() ? u"" : u" ", quote, word, quote}));
  }
  return line;
}

}  // namespace

Result<void> StartupOptions::ParseStartupOptions(std::span<const String> arguments) {
  for (size_t index = 0; index < arguments.size(); ++index) {
    const Text argument = arguments[index];
    const auto* option =
        std::ranges::find_if(kOptions, [&](const Option& row) { return EqualsNoCase(row.name, argument); });
    if (option != std::end(kOptions)) {
      option_bits |= option->bit;
      if (option->bit != kDelay || index + 1 == arguments.size()) continue;
      if (const Result<uint64_t> delay = ReadDelay(arguments[index + 1])) {
        startup_delay = *delay;
        ++index;
      }
    } else if (argument.starts_with(u'-')) {
      unknown_option = argument;
      return EFI_INVALID_PARAMETER;
    } else if (index > 0) {
      start_command = TRY(JoinQuoted(arguments.subspan(index)));
      option_bits |= kNoStartup;
      break;
    }
  }
  if (Has(kNoInterrupt)) startup_delay = 0;
  return {};
}

Result<String> CombineOptions(Text load_options, Text stored_options) {
  load_options = TrimBlanks(load_options);
  const Text name = load_options.substr(0, FindUnquoted(load_options, u' '));
  return String::Join({name, u" ", stored_options, load_options.substr(name.size())});
}

}  // namespace lumvo::shell::core
