// The database protocol: keeps a checked copy of each package list, with its strings indexed by language.
#include "firmware_core/hii/database.h"

#include "base/hii/config_routing.h"
#include "base/hii/form_set.h"
#include "base/services/adapter.h"
#include "base/services/protocol.h"
#include "base/services/task_priority.h"
#include "uefi/lumvo/deferred_forms.h"

namespace lumvo::firmware_core::hii {
namespace {

using Database = EFI_HII_DATABASE_PROTOCOL;

constinit Vector<StoredList> lists;
constinit uint64_t last_handle = 0;  // Handles are numbers that are never used again.

Package PackageIn(const Buffer& stored) { return *Package::First(stored); }

bool HasPackage(const StoredList& list, uint8_t type, const EFI_GUID* guid = nullptr) {
  if (type == EFI_HII_PACKAGE_TYPE_ALL) return true;
  if (type == EFI_HII_PACKAGE_STRINGS) return !list.strings.empty();
  return list.packages.FindIf([&](const Buffer& stored) {
    const Package package = PackageIn(stored);
    return package.type() == type && (guid == nullptr || LoadZeroExtended<EFI_GUID>(package.body()) == *guid);
  }) != nullptr;
}

// A copy of the packages, whose strings are checked; the forms wait until the list is first found.
Result<StoredList> CopyOf(const EFI_HII_PACKAGE_LIST_HEADER* header) {
  const PackageList given = TRY(PackageList::At(header));
  StoredList list{.guid = given.guid()};
  for (const Package package : given) {
    if (package.type() == EFI_HII_PACKAGE_TYPE_ALL) return EFI_INVALID_PARAMETER;
    if (package.type() == EFI_HII_PACKAGE_STRINGS) {
      TRY(list.strings.Append(TRY(StringPackage::Parse(package))));
    } else {
      TRY(list.packages.Append(TRY(Buffer::CopyOf(package.bytes()))));
    }
  }
  return list;
}

bool IsForms(const Buffer& stored) { return PackageIn(stored).type() == EFI_HII_PACKAGE_FORMS; }

// Once after each change of the forms, before the list is next found by a listing or an export of all lists: how every
// reader but the list's own driver comes to it. Should memory run out, it is checked again the next time.
void CheckForms(StoredList& list) {
  if (list.forms_checked) return;
  PackageListBuilder forms(list.guid);
  for (const Buffer& package : list.packages) {
    if (IsForms(package)) forms.Add(package);
  }
  const Result<Buffer> built = forms.Finish();
  if (!built) return;
  const Result<Vector<FormSet>> parsed = ParseFormSets(*PackageList::First(*built));
  if (!parsed && parsed.Status() == EFI_OUT_OF_RESOURCES) return;
  if (!parsed) list.packages.EraseIf(IsForms);
  list.forms_checked = true;
}

// A driver may have left out of its list what only readers need, and adds it now: the driver of that one list, or of
// every list. Outside the lock, since it updates its list through the database; each is asked every time, and answers
// at once once its list is whole, or while it is adding to it and reads its own list.
void CompleteDeferredForms(EFI_HII_HANDLE handle = nullptr) {
  Vector<EFI_HANDLE> drivers;
  {
    const RaisedTpl lock(kDatabaseTpl);
    for (const StoredList& list : lists) {
      if (handle != nullptr && list.handle != handle) continue;
      if (list.driver != nullptr && !drivers.Append(list.driver)) return;
    }
  }
  for (const EFI_HANDLE driver : drivers) {
    if (const auto deferred = ProtocolOn<DeferredFormsProtocol>(driver)) Ignore((*deferred)->Complete(*deferred));
  }
}

Result<Buffer> Export(const StoredList& list) {
  PackageListBuilder builder(list.guid);
  for (const Buffer& package : list.packages) builder.Add(package);
  for (const StringPackage& strings : list.strings) TRY(strings.AddTo(builder));
  return builder.Finish();
}

Result<void> NewPackageList(Database&, const EFI_HII_PACKAGE_LIST_HEADER* header, EFI_HANDLE driver,
                            EFI_HII_HANDLE& handle) {
  StoredList list = TRY(CopyOf(header));
  list.driver = driver;
  if (const Bytes path = ConfigPathOf(driver); !path.empty() && !HasPackage(list, EFI_HII_PACKAGE_DEVICE_PATH)) {
    TRY(list.packages.Append(TRY(BuildPackage(EFI_HII_PACKAGE_DEVICE_PATH, {path}))));
  }
  const RaisedTpl lock(kDatabaseTpl);
  list.handle = reinterpret_cast<EFI_HII_HANDLE>(++last_handle);
  TRY(lists.Append(std::move(list)));
  handle = lists.back().handle;
  return {};
}

Result<void> RemovePackageList(Database&, EFI_HII_HANDLE handle) {
  const RaisedTpl lock(kDatabaseTpl);
  lists.Erase(TRY(FindList(handle)) - lists.begin());
  return {};
}

Result<void> UpdatePackageList(Database&, EFI_HII_HANDLE handle, const EFI_HII_PACKAGE_LIST_HEADER* header) {
  StoredList update = TRY(CopyOf(header));
  const bool new_forms = HasPackage(update, EFI_HII_PACKAGE_FORMS);
  const RaisedTpl lock(kDatabaseTpl);
  StoredList& list = *TRY(FindList(handle));
  TRY(list.packages.Reserve(list.packages.size() + update.packages.size()));
  list.packages.EraseIf([&](const Buffer& old) { return HasPackage(update, PackageIn(old).type()); });
  for (Buffer& package : update.packages) TRY(list.packages.Append(std::move(package)));
  if (!update.strings.empty()) list.strings = std::move(update.strings);
  if (new_forms) list.forms_checked = false;
  return {};
}

Result<void> ListPackageLists(Database&, uint8_t type, const EFI_GUID* guid, size_t& size, EFI_HII_HANDLE* handles) {
  if ((type == EFI_HII_PACKAGE_TYPE_GUID) != (guid != nullptr)) return EFI_INVALID_PARAMETER;
  CompleteDeferredForms();
  const RaisedTpl lock(kDatabaseTpl);
  Vector<EFI_HII_HANDLE> found;
  for (StoredList& list : lists) {
    CheckForms(list);
    if (HasPackage(list, type, guid)) TRY(found.Append(list.handle));
  }
  if (found.empty()) return EFI_NOT_FOUND;
  return CopyToCaller(BytesOf(found), size, handles);
}

Result<void> ExportPackageLists(Database&, EFI_HII_HANDLE handle, size_t& size, EFI_HII_PACKAGE_LIST_HEADER* buffer) {
  CompleteDeferredForms(handle);
  const RaisedTpl lock(kDatabaseTpl);
  if (handle != nullptr) return CopyToCaller(TRY(Export(*TRY(FindList(handle)))), size, buffer);
  Buffer all;
  for (StoredList& list : lists) {
    CheckForms(list);
    TRY(all.AppendAll(TRY(Export(list))));
  }
  return CopyToCaller(all, size, buffer);
}

Result<void> GetPackageListHandle(Database&, EFI_HII_HANDLE handle, EFI_HANDLE& driver) {
  const RaisedTpl lock(kDatabaseTpl);
  const auto list = FindList(handle);
  if (!list) return EFI_INVALID_PARAMETER;
  driver = (*list)->driver;
  return {};
}

}  // namespace

Result<StoredList*> FindList(EFI_HII_HANDLE handle) {
  StoredList* found = lists.FindIf([&](const StoredList& list) { return list.handle == handle; });
  if (found == nullptr) return EFI_NOT_FOUND;
  return found;
}

constexpr EFI_HII_DATABASE_PROTOCOL kDatabaseProtocol{
    .NewPackageList = Function<&NewPackageList>,
    .RemovePackageList = Function<&RemovePackageList>,
    .UpdatePackageList = Function<&UpdatePackageList>,
    .ListPackageLists = Function<&ListPackageLists>,
    .ExportPackageLists = Function<&ExportPackageLists>,
    .RegisterPackageNotify = kUnsupported,
    .UnregisterPackageNotify = kUnsupported,
    .FindKeyboardLayouts = kUnsupported,
    .GetKeyboardLayout = kUnsupported,
    .SetKeyboardLayout = kUnsupported,
    .GetPackageListHandle = Function<&GetPackageListHandle>,
};

}  // namespace lumvo::firmware_core::hii
