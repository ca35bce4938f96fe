// Shows the page of the drivers' health until the user leaves it.
#include "base/hii/registered_forms.h"
#include "base/image/image.h"
#include "drivers/driver_health/health_menu.h"
#include "uefi/protocol/form_browser2.h"

namespace lumvo {
namespace {

using drivers::driver_health::DriverHealthAltFormsGuid;

Result<EFI_HII_HANDLE> HealthPage() {
  for (const EFI_HII_HANDLE list : TRY(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS))) {
    if (TRY(RegisteredForms::Of(list)).Find(DriverHealthAltFormsGuid) != nullptr) return list;
  }
  return EFI_NOT_FOUND;
}

}  // namespace

EFI_STATUS Main() {
  const EFI_HII_HANDLE list = TRY(HealthPage());
  auto* browser = TRY(LocateProtocol<EFI_FORM_BROWSER2_PROTOCOL>());
  return browser->SendForm(browser, &list, 1, &DriverHealthAltFormsGuid, 0, nullptr, nullptr);
}

}  // namespace lumvo
