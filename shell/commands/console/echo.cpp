// echo: prints its arguments, or switches the echo of script lines.
#include "shell/commands/console/commands.h"
#include "shell/lib/script.h"

namespace lumvo::shell::commands::console {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-on"}, {u"-off"}};

Result<void> PrintWords(std::span<const TerminatedText> words) {
  TextBuilder line;
  line.Append(words[0]);
  for (const Text word : words.subspan(1)) line.Append(u' ').Append(word);
  Print(u"%s\r\n", TRY(line.Finish()));
  return {};
}

Result<void> EchoCommandHandler(const Invocation& call) {
  if (call.HasFlag(u"-on") || call.HasFlag(u"-off")) {
    SetScriptEcho(call.HasFlag(u"-on"));
  } else if (call.Arguments().empty()) {
    Print(ScriptEchoOn() ? kEchoIsOn : kEchoIsOff);
  } else {
    return PrintWords(call.Arguments());
  }
  return {};
}

}  // namespace

constinit const Command kEchoCommand{.name = u"echo",
                                     .handler = EchoCommandHandler,
                                     .manual = kEchoManual,
                                     .flags = kFlags,
                                     .parsing = Parsing::kFlagsAndNumbers,
                                     .affects_last_error = false};

}  // namespace lumvo::shell::commands::console
