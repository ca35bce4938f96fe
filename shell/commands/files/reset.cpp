// reset: resets the machine or turns it off.
#include "base/services/variable.h"
#include "shell/commands/files/commands.h"

namespace lumvo::shell::commands::files {
namespace {

constexpr CommandFlagEntry kFlags[] = {
    {u"-w", CommandFlagKind::kValue}, {u"-s", CommandFlagKind::kValue}, {u"-c", CommandFlagKind::kValue}, {u"-fwui"}};

struct ResetKind {
  Text flag;
  EFI_RESET_TYPE type;
};

constexpr ResetKind kResetKinds[] = {{u"-c", EfiResetCold}, {u"-w", EfiResetWarm}, {u"-s", EfiResetShutdown}};

Result<ResetKind> ChooseKind(const Invocation& call) {
  const auto is_given = [&call](const ResetKind& kind) { return call.HasFlag(kind.flag); };
  const auto given = std::ranges::count_if(kResetKinds, is_given);
  if (given > 1) return call.TooManyArguments();
  return given == 0 ? kResetKinds[0] : *std::ranges::find_if(kResetKinds, is_given);
}

// A firmware without setup screens is not asked.
Result<void> AskForSetupAtNextStart() {
  constexpr TerminatedText kIndications = u"OsIndications";
  const auto supported = TRY(ReadVariable<uint64_t>(u"OsIndicationsSupported", EFI_GLOBAL_VARIABLE));
  if ((supported & EFI_OS_INDICATIONS_BOOT_TO_FW_UI) == 0) return {};
  const uint64_t indications =
      ReadVariable<uint64_t>(kIndications, EFI_GLOBAL_VARIABLE).value_or(0) | EFI_OS_INDICATIONS_BOOT_TO_FW_UI;
  return WriteVariable(kIndications, EFI_GLOBAL_VARIABLE, kPersistentVariable, BytesOf(indications));
}

Result<void> ResetCommandHandler(const Invocation& call) {
  const ResetKind kind = TRY(ChooseKind(call));
  if (call.HasFlag(u"-fwui") && !AskForSetupAtNextStart()) return EFI_UNSUPPORTED;
  const std::optional<TerminatedText> reason = call.GetFlagValue(kind.flag);
  const Bytes data = reason ? reason->BytesWithTerminator() : Bytes();
  if (kind.type == EfiResetShutdown) Print(u"Reset with %s (%d bytes)", reason.value_or(u"no reason"), data.size());
  RuntimeServices().ResetSystem(kind.type, EFI_SUCCESS, data.size(), data.data());
  return {};
}

}  // namespace

constinit const Command kResetCommand{u"reset", ResetCommandHandler, kResetManual, kFlags, Exactly(0)};

}  // namespace lumvo::shell::commands::files
