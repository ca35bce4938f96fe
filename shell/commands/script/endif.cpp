// endif: closes the block of an if.
#include "shell/commands/script/commands.h"
#include "shell/commands/script/flow.h"

namespace lumvo::shell::commands::script {
namespace {

Result<void> EndifCommandHandler(const Invocation& call) {
  if (call.Argv().size() > 1) return Fail(EFI_INVALID_PARAMETER, kTooManyArguments, u"if");
  const ScriptRecord& script = *TRY(RequireScript(u"Endif"));
  return FindScriptTag(script, kStartOfCondition) ? EFI_SUCCESS : FailUnmatched(EFI_DEVICE_ERROR, u"If", u"EndIf");
}

}  // namespace

constinit const Command kEndifCommand{.name = u"endif",
                                      .handler = EndifCommandHandler,
                                      .manual = kEndifManual,
                                      .parsing = Parsing::kNone,
                                      .affects_last_error = false};

}  // namespace lumvo::shell::commands::script
