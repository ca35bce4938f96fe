// exit: asks for the end of the running script or of the shell.
#include "shell/commands/script/commands.h"
#include "shell/lib/numbers.h"
#include "shell/lib/script.h"

namespace lumvo::shell::commands::script {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"/b"}};

Result<void> ExitCommandHandler(const Invocation& call) {
  const Text text = call.GetPositionalValue(1).value_or(u"0");
  const Result<uint64_t> code = TextToUint64(text);
  if (!code) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, text);
  ToggleExitRequest(BatchIsActive() && call.HasFlag(u"/b"), *code);
  return {};
}

}  // namespace

constinit const Command kExitCommand{u"exit", ExitCommandHandler, kExitManual, kFlags};

}  // namespace lumvo::shell::commands::script
