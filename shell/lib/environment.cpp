// Keeps the environment's copy in step with the store.
#include "shell/lib/environment.h"

#include "base/print/format.h"
#include "base/services/variable.h"

namespace lumvo::shell::inline lib {
namespace {

constexpr Text kReadOnlyNames[] = {kCurrentDirectoryVariable, u"lasterror",        u"profiles",
                                   u"uefishellsupport",       u"uefishellversion", u"uefiversion"};

constinit EnvironmentList environment;
constinit bool no_nesting_writable = false;

EnvironmentEntry* FindEntry(Text name) {
  return environment.FindIf([&](const EnvironmentEntry& entry) { return entry.name == name; });
}

Result<void> RemoveEnvironmentEntry(TerminatedText name) {
  const Result<void> deleted = DeleteVariable(name, kShellEnvironmentGuid);
  if (deleted || deleted.error() == EFI_NOT_FOUND) {
    environment.EraseIf([&](const EnvironmentEntry& entry) { return entry.name == name; });
  }
  return deleted;
}

// All memory is taken before the store is written, so that the two cannot end up apart.
Result<void> UpdateEnvironmentEntry(String name, Text value, Lifetime lifetime) {
  EnvironmentEntry updated{std::move(name), TRY(String::From(value)), AttributesFor(lifetime)};
  EnvironmentEntry* old = FindEntry(updated.name);
  if (old == nullptr) TRY(environment.Reserve(environment.size() + 1));
  TRY(StoreText(updated.name, kShellEnvironmentGuid, lifetime, BytesOf(value)));
  if (old == nullptr) return environment.Append(std::move(updated));
  *old = std::move(updated);
  return {};
}

}  // namespace

std::span<const EnvironmentEntry> Environment() { return environment; }

Result<String> ReadEnvVariable(Text name, uint32_t* attributes) {
  if (const EnvironmentEntry* entry = FindEntry(name)) {
    if (attributes != nullptr) *attributes = entry->attributes;
    return entry->value.Clone();
  }
  // Another program may have written to the store.
  StoredText stored = TRY(ReadStoredText(TRY(String::From(name)), kShellEnvironmentGuid));
  TRY(ReloadEnvironment());
  if (attributes != nullptr) *attributes = stored.attributes;
  return std::move(stored.text);
}

Result<void> SetEnvService(Text name, Text value, Lifetime lifetime) {
  if (name.empty() || std::ranges::contains(kReadOnlyNames, name) || (name == u"nonesting" && !no_nesting_writable)) {
    return EFI_INVALID_PARAMETER;
  }
  return SetEnvironmentValue(name, value, lifetime);
}

Result<void> SetEnvironmentValue(Text name, Text value, Lifetime lifetime) {
  String own_name = TRY(String::From(name));
  return value.empty() ? RemoveEnvironmentEntry(own_name)
                       : UpdateEnvironmentEntry(std::move(own_name), value, lifetime);
}

void AllowNoNestingChanges() { no_nesting_writable = true; }

Result<bool> IsVariableVolatile(TerminatedText name) {
  const Result<StoredText> stored = ReadStoredText(name, kShellEnvironmentGuid);
  if (stored.Status() == EFI_NOT_FOUND) return true;
  TRY(stored.Status());
  return LifetimeOf(stored->attributes) == Lifetime::kVolatile;
}

void PublishLastError(uint64_t code) {
  const FixedText<sizeof("0x") + 2 * sizeof(code)> text(u"0x%Lx", code);
  Ignore(SetEnvironmentValue(u"debuglasterror", text.View()));
  Ignore(SetEnvironmentValue(u"lasterror", text.View()));
}

Result<EnvironmentList> LoadEnvironmentList() {
  EnvironmentList list;
  for (VariableName& variable : TRY(ListVariables(&kShellEnvironmentGuid))) {
    Result<StoredText> stored = ReadStoredText(variable.name, kShellEnvironmentGuid);
    if (stored.Status() == EFI_OUT_OF_RESOURCES) return EFI_OUT_OF_RESOURCES;
    if (stored) TRY(list.Append({std::move(variable.name), std::move(stored->text), stored->attributes}));
  }
  return list;
}

Result<void> ReloadEnvironment() {
  environment = TRY(LoadEnvironmentList());
  return {};
}

void FreeEnvironmentList() { environment = {}; }

Result<void> ReplaceEnvironment(const EnvironmentList& variables) {
  Result<void> outcome;
  const auto note = [&outcome](Result<void> step) {
    if (outcome) outcome = step;
  };
  // A variable that stays is not deleted first: there may be no other copy of a non-volatile one.
  if (const auto present = ListVariables(&kShellEnvironmentGuid); note(present.Status()), present) {
    for (const VariableName& variable : *present) {
      const auto stays = [&](const EnvironmentEntry& entry) {
        return entry.name == variable.name && !entry.value.empty();
      };
      if (variables.FindIf(stays) == nullptr) note(DeleteVariable(variable.name, kShellEnvironmentGuid));
    }
  }
  for (const auto& [name, value, attributes] : variables) {
    if (!value.empty()) note(StoreText(name, kShellEnvironmentGuid, LifetimeOf(attributes), BytesOf(value)));
  }
  note(ReloadEnvironment());
  return outcome;
}

Result<void> ApplyEnvironmentStrings(const CHAR16* const* strings) {
  EnvironmentList variables;
  for (; *strings != nullptr && Text(*strings).contains(u'='); ++strings) {
    Text value = *strings;
    const Text name = TakeField(value, u'=');
    if (name.empty()) continue;
    TRY(variables.Append({TRY(String::From(name)), TRY(String::From(value)), AttributesFor(Lifetime::kVolatile)}));
  }
  return ReplaceEnvironment(variables);
}

}  // namespace lumvo::shell::inline lib
