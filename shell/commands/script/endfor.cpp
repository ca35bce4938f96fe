// endfor: goes back to the for line for the loop's next pass.
#include "shell/commands/script/commands.h"
#include "shell/commands/script/flow.h"

namespace lumvo::shell::commands::script {
namespace {

Result<void> EndforCommandHandler(const Invocation& call) {
  ScriptRecord& script = *TRY(RequireScript(call.Name()));
  if (call.Argv().size() > 1) return call.TooManyArguments();
  const std::optional<size_t> start = FindScriptTag(script, kStartOfLoop);
  if (!start) return FailUnmatched(EFI_NOT_FOUND, u"For", u"EndFor");
  script.current_line = *start;
  script.CurrentLine().reset = false;
  return {};
}

}  // namespace

constinit const Command kEndforCommand{.name = u"endfor",
                                       .handler = EndforCommandHandler,
                                       .manual = kEndforManual,
                                       .parsing = Parsing::kNone,
                                       .affects_last_error = false};

}  // namespace lumvo::shell::commands::script
