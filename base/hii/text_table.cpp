// Texts as formats.
#include "base/hii/text_table.h"

namespace lumvo::inline base {

// Texts alone in a list that the build laid out go as they lie, where others are first put together.
Result<void> TextTable::Register(const EFI_GUID& list_guid, EFI_HANDLE device, Bytes forms) {
  if (!forms.empty() || whole_list_.empty()) {
    list_ = TRY(AddHiiPackageList(list_guid, device, {forms, packages_}));
    return {};
  }
  Store(whole_list_, offsetof(EFI_HII_PACKAGE_LIST_HEADER, PackageListGuid), list_guid);
  list_ = TRY(AddWholePackageList(whole_list_, device));
  return {};
}

Result<String> FormatMessageV(TextId message, FormatArguments arguments) {
  const String format = TRY(message.Fetch());
  return TextBuilder().AppendFormatV(format, arguments).Finish();
}

}  // namespace lumvo::inline base
