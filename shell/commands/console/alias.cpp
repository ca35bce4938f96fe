// alias: shows, creates and deletes aliases.
#include "shell/commands/console/commands.h"
#include "shell/lib/aliases.h"
#include "shell/lib/registry.h"

namespace lumvo::shell::commands::console {
namespace {

constexpr CommandFlagEntry kFlags[] = {{u"-v"}, {u"-d", CommandFlagKind::kValue}};

Result<void> PrintOneAlias(const Invocation& call, Text name) {
  const Result<Alias> alias = LookupAlias(name);
  if (!alias) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, name);
  const bool marked = alias->lifetime == Lifetime::kVolatile && !IsBuiltInAlias(name);
  Print(kAliasLine, marked ? u'*' : u' ', name, alias->command_text);
  return {};
}

Result<void> PrintAllAliases(const Invocation& call) {
  for (const String& name : TRY(ListAliases())) Ignore(PrintOneAlias(call, name));
  return {};
}

// Without a name, the alias that the text names is deleted.
Result<void> SetOneAlias(const Invocation& call, TerminatedText text, std::optional<Text> name) {
  const Lifetime lifetime = call.HasFlag(u"-v") ? Lifetime::kVolatile : Lifetime::kNonVolatile;
  switch (const EFI_STATUS status = SetAliasService(text, name, !name, lifetime).Status()) {
    case EFI_SUCCESS: return {};
    case EFI_ACCESS_DENIED: return call.Fail(status, kAccessDenied);
    case EFI_NOT_FOUND: return call.Fail(status, kDoesNotExist, text);
    default: return call.Fail(EFI_DEVICE_ERROR, kFailedWithStatus, status);
  }
}

Result<void> DeleteAlias(const Invocation& call) {
  if (call.HasFlag(u"-v") || !call.Arguments().empty()) return call.TooManyArguments();
  const std::optional<TerminatedText> name = call.GetFlagValue(u"-d");
  return name ? SetOneAlias(call, *name, std::nullopt) : call.TooFewArguments();
}

Result<void> CreateAlias(const Invocation& call, Text name, Text text) {
  if (text.size() > 1 && text.starts_with(u'"') && text.ends_with(u'"')) text = text.substr(1, text.size() - 2);
  return SetOneAlias(call, TRY(String::From(text)), name);
}

Result<void> AliasCommandHandler(const Invocation& call) {
  const auto arguments = call.Arguments();
  if (call.HasFlag(u"-d")) return DeleteAlias(call);
  if (arguments.size() == 2) return CreateAlias(call, arguments[0], arguments[1]);
  if (call.HasFlag(u"-v")) return call.TooFewArguments();
  return arguments.empty() ? PrintAllAliases(call) : PrintOneAlias(call, arguments[0]);
}

}  // namespace

constinit const Command kAliasCommand{u"alias", AliasCommandHandler, kAliasManual, kFlags, AtMost(2)};

}  // namespace lumvo::shell::commands::console
