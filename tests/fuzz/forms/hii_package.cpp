// Registering packages, and reading, changing and exporting what the database makes of them.
#include "base/hii/package_list.h"
#include "base/hii/registered_forms.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {

FUZZ(input) {
  static const Machine machine({.console = false});
  Ignore(PackageLists::Parse(input));
  if (input.empty()) return;

  // As whole packages, and as the body of one whose type is the first byte.
  const Buffer single = *BuildPackage(input[0], {input.subspan(1)});
  for (const Bytes packages : {input, Bytes(single)}) {
    const auto list = AddHiiPackageList({}, nullptr, {packages});
    if (!list) continue;
    Ignore(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS));  // Whoever finds the list may parse its forms.
    for (EFI_STRING_ID id = 0; id < 8; ++id) Ignore(FetchHiiString(list->Handle(), id));
    Ignore(StoreHiiString(list->Handle(), 0, u"added"));
    Require(RegisteredForms::Of(list->Handle()).has_value());
    if (const auto exported = ExportPackageLists(list->Handle()))
      Require(UpdatePackageList(list->Handle(), *exported).has_value());
  }
}

}  // namespace lumvo::tests
