// What happens before every built-in command's handler.
#include "shell/lib/command.h"

#include "shell/lib/break.h"

namespace lumvo::shell::inline lib {

SHELL_STATUS Invocation::Run(const Command& command, const CommandSet& set, std::span<const TerminatedText> arguments) {
  return static_cast<SHELL_STATUS>(StatusNumber(Invocation(command, set, arguments).CheckAndCall().Status()));
}

Result<void> Invocation::CheckAndCall() {
  if (command_.precondition != nullptr) TRY(command_.precondition());
  if (command_.parsing != Parsing::kNone) TRY(ParseCurrentCommandLine());
  return command_.handler(*this);
}

Result<void> Invocation::ParseCurrentCommandLine() {
  const Result<void> parsed =
      ParseCommandParameters(command_.flags, argv_, command_.parsing == Parsing::kFlagsAndNumbers);
  if (parsed.Status() == EFI_VOLUME_CORRUPTED) return Fail(EFI_INVALID_PARAMETER, set_.unknown_flag, UnknownFlag());
  TRY(parsed);
  if (HasFlag(u"-b")) SetPageBreak(true);
  if (Arguments().size() > command_.arguments.most) return TooManyArguments();
  if (Arguments().size() < command_.arguments.least) return TooFewArguments();
  return {};
}

}  // namespace lumvo::shell::inline lib
