// set: shows, sets and deletes environment variables.
#include "shell/commands/files/commands.h"
#include "shell/lib/environment.h"

namespace lumvo::shell::commands::files {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-d", CommandFlagKind::kValue}, {u"-v"}};

Lifetime LifetimeAskedBy(const Invocation& call) {
  return call.HasFlag(u"-v") ? Lifetime::kVolatile : Lifetime::kNonVolatile;
}

Result<void> DeleteVariable(const Invocation& call) {
  if (!call.Arguments().empty()) return call.TooManyArguments();
  const std::optional<TerminatedText> name = call.GetFlagValue(u"-d");
  if (!name) return call.Fail(EFI_INVALID_PARAMETER, kMissingFlagValue, u"-d");
  return SetEnvService(*name, {}, LifetimeAskedBy(call)) ? EFI_SUCCESS
                                                         : call.Fail(EFI_DEVICE_ERROR, kVariableNotDeleted, *name);
}

Result<void> ShowAllVariables() {
  // A list of its own, since the output may go into a variable.
  for (const EnvironmentEntry& variable : TRY(LoadEnvironmentList()))
    Print(kVariableLine, variable.name, variable.value);
  return {};
}

Result<void> ShowVariable(const Invocation& call, Text name) {
  const Result<String> value = ReadEnvVariable(name);
  if (!value) return value.error() == EFI_NOT_FOUND ? call.Fail(EFI_SUCCESS, kVariableNotDefined, name) : value.error();
  Print(kVariableLine, name, *value);
  return {};
}

Result<void> SetCommandHandler(const Invocation& call) {
  const auto arguments = call.Arguments();
  if (call.HasFlag(u"-d")) return DeleteVariable(call);
  if (arguments.empty()) return ShowAllVariables();
  if (arguments.size() == 1) return ShowVariable(call, arguments[0]);
  const Result<void> stored = SetEnvService(arguments[0], arguments[1], LifetimeAskedBy(call));
  return stored ? stored : call.Fail(stored.error(), kVariableNotSet, arguments[0]);
}

}  // namespace

constinit const Command kSetCommand{.name = u"set",
                                    .handler = SetCommandHandler,
                                    .manual = kSetManual,
                                    .flags = kFlags,
                                    .arguments = AtMost(2),
                                    .affects_last_error = false};

}  // namespace lumvo::shell::commands::files
