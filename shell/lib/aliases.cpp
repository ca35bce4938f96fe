// Reads and writes the alias variables.
#include "shell/lib/aliases.h"

#include "base/services/variable.h"
#include "shell/lib/registry.h"

namespace lumvo::shell::inline lib {
namespace {

Result<String> VariableNameOf(Text alias) {
  String name = TRY(String::From(alias));
  for (CHAR16& c : name) {
    if (c >= u'A' && c <= u'Z') c += u'a' - u'A';
  }
  return name;
}

}  // namespace

Result<Alias> LookupAlias(Text alias) {
  if (alias.empty()) return EFI_NOT_FOUND;
  StoredText stored = TRY(ReadStoredText(TRY(VariableNameOf(alias)), kShellAliasGuid));
  return Alias{std::move(stored.text), LifetimeOf(stored.attributes)};
}

Result<Vector<String>> ListAliases() {
  Vector<String> names;
  for (VariableName& variable : TRY(ListVariables(&kShellAliasGuid))) TRY(names.Append(std::move(variable.name)));
  return names;
}

Result<void> SetAliasService(TerminatedText command_text, std::optional<Text> alias, bool replace, Lifetime lifetime) {
  const Text name = alias.value_or(command_text);
  if (IsBuiltInAlias(name)) return EFI_ACCESS_DENIED;
  if (command_text.empty()) return EFI_INVALID_PARAMETER;
  if (!replace) {
    const EFI_STATUS lookup = LookupAlias(name).Status();
    if (lookup != EFI_NOT_FOUND) return EFI_ERROR(lookup) ? lookup : EFI_ACCESS_DENIED;
  }
  if (!alias) return DeleteVariable(TRY(VariableNameOf(name)), kShellAliasGuid);
  return WriteAliasVariable(command_text, name, lifetime);
}

Result<void> WriteAliasVariable(TerminatedText command_text, Text alias, Lifetime lifetime) {
  return StoreText(TRY(VariableNameOf(alias)), kShellAliasGuid, lifetime, command_text.BytesWithTerminator());
}

}  // namespace lumvo::shell::inline lib
