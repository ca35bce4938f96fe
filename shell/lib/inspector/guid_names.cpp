// Looks GUIDs up in the registered names and the built-in table.
#include "shell/lib/inspector/guid_names.h"

#include "base/image/image.h"
#include "shell/lib/collation.h"
#include "shell/lib/inspector/guid_table.h"
#include "shell/lib/inspector/handles.h"
#include "shell/lib/inspector/inspector.texts.h"

namespace lumvo::shell::inline lib {
namespace {

constexpr EFI_GUID kInspectorStringsGuid = "B8969637-81DE-43AF-BC9A-24D98913F2F6"_guid;

struct RegisteredName {
  EFI_GUID guid;
  String name;
};

constinit Vector<RegisteredName> registered_names;

Result<void> EnsureInspectorStrings() {
  if (inspector::texts.Handle() != nullptr) return {};
  return inspector::texts.Register(kInspectorStringsGuid, ImageHandle());
}

const RegisteredName* FindRegisteredName(const EFI_GUID& guid) {
  return registered_names.FindIf([&guid](const RegisteredName& entry) { return entry.guid == guid; });
}

const inspector::GuidNameEntry* FindGuidNameEntry(const EFI_GUID& guid) {
  const auto table = inspector::GuidTable();
  const auto found = std::ranges::find(table, guid, &inspector::GuidNameEntry::guid);
  return found == table.end() ? nullptr : &*found;
}

Result<String> NameOf(const inspector::GuidNameEntry& entry, AsciiText language) {
  TRY(EnsureInspectorStrings());
  return FetchHiiString(inspector::texts.Handle(), entry.name, language);
}

}  // namespace

Result<String> NameOfGuid(const EFI_GUID& guid, AsciiText language) {
  if (const RegisteredName* registered = FindRegisteredName(guid)) return registered->name.Clone();
  const inspector::GuidNameEntry* entry = FindGuidNameEntry(guid);
  if (entry == nullptr) return EFI_NOT_FOUND;
  return NameOf(*entry, language);
}

Result<EFI_GUID> GuidOfName(Text name, AsciiText language) {
  for (const inspector::GuidNameEntry& entry : inspector::GuidTable()) {
    if (EqualsNoCase(name, TRY(NameOf(entry, language)))) return entry.guid;
  }
  for (const RegisteredName& entry : registered_names) {
    if (EqualsNoCase(name, entry.name)) return entry.guid;
  }
  return EFI_NOT_FOUND;
}

Result<Vector<EFI_GUID>> ListKnownGuids() {
  Vector<EFI_GUID> guids;
  for (const inspector::GuidNameEntry& entry : inspector::GuidTable()) TRY(guids.Append(entry.guid));
  for (const RegisteredName& entry : registered_names) TRY(guids.Append(entry.guid));
  return guids;
}

Result<void> RegisterGuidNameEntry(const EFI_GUID& guid, Text name) {
  if (FindRegisteredName(guid) != nullptr || FindGuidNameEntry(guid) != nullptr) return EFI_ACCESS_DENIED;
  String copy = TRY(String::From(name));
  return registered_names.Append({guid, std::move(copy)});
}

Result<String> DumpProtocolInfo(EFI_HANDLE handle, const EFI_GUID& protocol, bool verbose) {
  const inspector::GuidNameEntry* entry = FindGuidNameEntry(protocol);
  if (handle == nullptr || entry == nullptr || entry->dumper == nullptr) return EFI_NOT_FOUND;
  TRY(EnsureInspectorStrings());
  return entry->dumper(handle, verbose);
}

void FreeInspector() {
  inspector::texts.Unregister();
  registered_names = {};
  FreeHandleIndex();
}

}  // namespace lumvo::shell::inline lib
