// goto: continues a script at a label.
#include "shell/commands/script/commands.h"
#include "shell/commands/script/flow.h"

namespace lumvo::shell::commands::script {
namespace {

Result<void> GotoCommandHandler(const Invocation& call) {
  ScriptRecord& script = *TopScriptRecord();
  const Text name = call.Arguments()[0];
  const std::optional<size_t> line = FindLabel(script, name);
  if (!line) return FailUnmatched(EFI_NOT_FOUND, TRY(String::Join({u":", name})), u"Goto");
  script.current_line = *line;
  return {};
}

}  // namespace

constinit const Command kGotoCommand{.name = u"goto",
                                     .handler = GotoCommandHandler,
                                     .manual = kGotoManual,
                                     .arguments = Exactly(1),
                                     .affects_last_error = false,
                                     .precondition = []() -> Result<void> { return RequireScript(u"Goto").Status(); }};

}  // namespace lumvo::shell::commands::script
