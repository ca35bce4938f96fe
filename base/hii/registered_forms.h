// Reading package lists back from the HII database.
#pragma once

#include "base/hii/form_set.h"

namespace lumvo::inline base {

// In the order of their registration; only those with a package of the type.
Result<Vector<EFI_HII_HANDLE>> ListAllHiiHandles(uint8_t package_type = EFI_HII_PACKAGE_TYPE_ALL);

// Null if the list was registered without one.
Result<EFI_HANDLE> DriverOfPackageList(EFI_HII_HANDLE list);

// A null handle exports all lists, one after the other.
Result<Buffer> ExportPackageLists(EFI_HII_HANDLE list);

// Replaces the packages of the types that the given list has.
Result<void> UpdatePackageList(EFI_HII_HANDLE list, Bytes packages);

// A package list that holds only the list's forms packages.
Result<Buffer> ExportFormsPackages(EFI_HII_HANDLE list);

// The form sets of a list, as they are now.
struct RegisteredForms {
  static Result<RegisteredForms> Of(EFI_HII_HANDLE list);
  static Result<RegisteredForms> Parse(Buffer package_list);

  // Null if there is none.
  const FormSet* Find(const EFI_GUID& form_set) const;

  Buffer packages;
  Vector<FormSet> form_sets;
};

}  // namespace lumvo::inline base
