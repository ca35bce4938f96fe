// shift: moves a script's parameters down by one place.
#include "shell/commands/script/commands.h"
#include "shell/commands/script/flow.h"

namespace lumvo::shell::commands::script {
namespace {

Result<void> ShiftCommandHandler(const Invocation& call) {
  ScriptRecord& script = *TRY(RequireScript(call.Name()));
  if (script.arguments.size() < 2) return call.Fail(EFI_UNSUPPORTED, kTooFewArguments);
  script.arguments.Erase(0);
  return {};
}

}  // namespace

constinit const Command kShiftCommand{.name = u"shift",
                                      .handler = ShiftCommandHandler,
                                      .manual = kShiftManual,
                                      .parsing = Parsing::kNone,
                                      .affects_last_error = false};

}  // namespace lumvo::shell::commands::script
