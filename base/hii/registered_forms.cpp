// Lists, exports and updates package lists in the HII database, and parses the forms of one.
#include "base/hii/registered_forms.h"

#include "base/services/protocol.h"
#include "uefi/protocol/hii_database.h"

namespace lumvo::inline base {

Result<Vector<EFI_HII_HANDLE>> ListAllHiiHandles(uint8_t package_type) {
  auto* database = TRY(LocateProtocol<EFI_HII_DATABASE_PROTOCOL>());
  auto handles = QueryIntoBuffer([&](size_t* size, void* buffer) {
    return database->ListPackageLists(database, package_type, nullptr, size, static_cast<EFI_HII_HANDLE*>(buffer));
  });
  if (handles.Status() == EFI_NOT_FOUND) return Vector<EFI_HII_HANDLE>();
  TRY(handles.Status());
  const size_t count = handles->size() / sizeof(EFI_HII_HANDLE);
  return Vector<EFI_HII_HANDLE>::Adopt(reinterpret_cast<EFI_HII_HANDLE*>(handles->Release()), count);
}

Result<EFI_HANDLE> DriverOfPackageList(EFI_HII_HANDLE list) {
  auto* database = TRY(LocateProtocol<EFI_HII_DATABASE_PROTOCOL>());
  EFI_HANDLE driver = nullptr;
  TRY(database->GetPackageListHandle(database, list, &driver));
  return driver;
}

Result<Buffer> ExportPackageLists(EFI_HII_HANDLE list) {
  auto* database = TRY(LocateProtocol<EFI_HII_DATABASE_PROTOCOL>());
  return QueryIntoBuffer([&](size_t* size, void* buffer) {
    return database->ExportPackageLists(database, list, size, static_cast<EFI_HII_PACKAGE_LIST_HEADER*>(buffer));
  });
}

Result<void> UpdatePackageList(EFI_HII_HANDLE list, Bytes packages) {
  auto* database = TRY(LocateProtocol<EFI_HII_DATABASE_PROTOCOL>());
  return database->UpdatePackageList(database, list, TRY(PackageList::First(packages)).header());
}

Result<Buffer> ExportFormsPackages(EFI_HII_HANDLE list) {
  if (list == nullptr) return EFI_INVALID_PARAMETER;
  const Buffer exported = TRY(ExportPackageLists(list));
  const PackageList packages = TRY(PackageList::First(exported));
  PackageListBuilder forms(packages.guid());
  for (const Package package : packages) {
    if (package.type() == EFI_HII_PACKAGE_FORMS) forms.Add(package.bytes());
  }
  return forms.Finish();
}

Result<RegisteredForms> RegisteredForms::Of(EFI_HII_HANDLE list) { return Parse(TRY(ExportFormsPackages(list))); }

Result<RegisteredForms> RegisteredForms::Parse(Buffer package_list) {
  Vector<FormSet> form_sets = TRY(ParseFormSets(TRY(PackageList::First(package_list))));
  return RegisteredForms{std::move(package_list), std::move(form_sets)};
}

const FormSet* RegisteredForms::Find(const EFI_GUID& form_set) const {
  return form_sets.FindIf([&](const FormSet& forms) { return forms.Guid() == form_set; });
}

}  // namespace lumvo::inline base
