// else: ends the lines that ran because a condition held. A false condition jumps past it.
#include "shell/commands/script/commands.h"
#include "shell/commands/script/flow.h"

namespace lumvo::shell::commands::script {
namespace {

// Fails to find the if when another else lies between.
constexpr TagSearch kIfWithoutElse{.closing = u"if", .opening = u"else", .backward = true};

Result<void> ElseCommandHandler(const Invocation& call) {
  if (call.Argv().size() > 1) return Fail(EFI_INVALID_PARAMETER, kTooManyArguments, u"if");
  ScriptRecord& script = *TRY(RequireScript(u"Else"));
  if (!FindScriptTag(script, kStartOfCondition) || !FindScriptTag(script, kIfWithoutElse)) {
    return FailUnmatched(EFI_DEVICE_ERROR, u"If", u"Else");
  }
  const std::optional<size_t> end = FindScriptTag(script, kEndOfCondition);
  if (!end) return FailUnmatched(EFI_DEVICE_ERROR, u"EndIf", u"Else");
  script.current_line = *end;
  return {};
}

}  // namespace

constinit const Command kElseCommand{.name = u"else",
                                     .handler = ElseCommandHandler,
                                     .manual = kElseManual,
                                     .parsing = Parsing::kNone,
                                     .affects_last_error = false};

}  // namespace lumvo::shell::commands::script
