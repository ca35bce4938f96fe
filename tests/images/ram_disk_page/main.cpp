// Shows the RAM disk page until the user leaves it, as a front page would.
#include "base/hii/registered_forms.h"
#include "base/services/protocol.h"
#include "drivers/ram_disk/form.h"
#include "uefi/protocol/form_browser2.h"

EFI_STATUS lumvo::Main() {
  using drivers::ram_disk::RamDiskFormsGuid;
  for (EFI_HII_HANDLE list : TRY(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS))) {
    const auto forms = RegisteredForms::Of(list);
    if (!forms || forms->Find(RamDiskFormsGuid) == nullptr) continue;
    auto* browser = TRY(LocateProtocol<EFI_FORM_BROWSER2_PROTOCOL>());
    return browser->SendForm(browser, &list, 1, &RamDiskFormsGuid, 0, nullptr, nullptr);
  }
  return EFI_NOT_FOUND;
}
