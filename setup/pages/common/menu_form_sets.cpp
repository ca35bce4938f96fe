// Finds the form sets of a class in the registered package lists, with the titles and paths that a link to them needs.
#include "setup/pages/common/menu_form_sets.h"

#include "base/device_path/handles.h"
#include "base/hii/opcode.h"
#include "base/hii/package_list.h"
#include "base/hii/packages.h"
#include "base/hii/registered_forms.h"

namespace lumvo::setup::pages {
namespace {

std::optional<Opcode> FirstFormSet(Package package) {
  const auto opcodes = Opcodes::Parse(package.body());
  if (!opcodes) return std::nullopt;
  for (const Opcode opcode : *opcodes) {
    if (opcode.code() == EFI_IFR_FORM_SET_OP) return opcode;
  }
  return std::nullopt;
}

}  // namespace

Vector<FormSetEntry> FormSetsOfClass(EFI_HII_HANDLE list, const EFI_GUID& class_guid) {
  Vector<FormSetEntry> entries;
  const auto exported = ExportFormsPackages(list);
  if (!exported) return entries;
  const auto packages = PackageList::First(*exported);
  if (!packages) return entries;
  for (const Package package : *packages) {
    if (package.type() != EFI_HII_PACKAGE_FORMS) continue;
    const auto form_set = FirstFormSet(package);
    if (!form_set || form_set->bytes().size() < sizeof(EFI_IFR_FORM_SET) + sizeof(EFI_GUID)) continue;
    if (!form_set->HasClass(class_guid)) continue;
    const auto& header = form_set->As<EFI_IFR_FORM_SET>();
    if (!entries.Append({header.Guid, header.FormSetTitle, header.Help})) break;
  }
  return entries;
}

std::optional<FormSetEntry> FindFormSetByClassGuid(EFI_HII_HANDLE list, const EFI_GUID& class_guid) {
  const Vector<FormSetEntry> entries = FormSetsOfClass(list, class_guid);
  if (entries.empty()) return std::nullopt;
  return entries.back();
}

Result<String> HiiHandleDevicePathText(EFI_HII_HANDLE list) {
  const EFI_HANDLE driver = TRY(DriverOfPackageList(list));
  if (driver == nullptr) return EFI_NOT_FOUND;
  const DevicePathView path = TRY(DevicePathOfHandle(driver));
  return DevicePathToTextString(path, /*display_only=*/false, /*allow_shortcuts=*/false);
}

Result<String> FetchHiiStringOr(EFI_HII_HANDLE list, EFI_STRING_ID id, const Result<String>& missing) {
  if (auto text = FetchHiiString(list, id); text && !text->empty()) return text;
  if (!missing) return missing.error();
  return missing->Clone();
}

}  // namespace lumvo::setup::pages
