// pause: makes a script wait for a key, with which the user can also end it.
#include "shell/commands/console/commands.h"
#include "shell/lib/prompt.h"
#include "shell/lib/script.h"

namespace lumvo::shell::commands::console {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-q"}};

Result<void> RequireScript() { return BatchIsActive() ? EFI_SUCCESS : Fail(EFI_UNSUPPORTED, kOutsideScript, u"pause"); }

Result<void> PauseCommandHandler(const Invocation& call) {
  const Result<UserResponse> response = call.HasFlag(u"-q")
                                            ? AskUserResponse(PromptKind::kQuitContinue)
                                            : AskUserResponseHii(PromptKind::kQuitContinue, kPausePrompt);
  if (response && *response != UserResponse::kQuit) return {};
  ToggleExitRequest(true, 0);
  return EFI_ABORTED;
}

}  // namespace

constinit const Command kPauseCommand{.name = u"pause",
                                      .handler = PauseCommandHandler,
                                      .manual = kPauseManual,
                                      .flags = kFlags,
                                      .arguments = Exactly(0),
                                      .precondition = RequireScript};

}  // namespace lumvo::shell::commands::console
