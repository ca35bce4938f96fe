// Starts the test driver with one controller that needs a repair, and shows the page of the drivers' health until the
// user leaves it. Being started by the boot, the driver comes after the repairs that the boot makes.
#include "base/hii/registered_forms.h"
#include "base/image/image.h"
#include "drivers/driver_health/health_menu.h"
#include "tests/images/test_health/test_health.h"
#include "uefi/protocol/form_browser2.h"

namespace lumvo {
namespace {

using drivers::driver_health::DriverHealthAltFormsGuid;
using namespace tests::test_health;

constexpr EFI_GUID kDriverPathGuid = "3F6A8C1E-9D24-4B57-A0E3-7C5B1D9F2A46"_guid;

Result<EFI_HII_HANDLE> HealthPage() {
  for (const EFI_HII_HANDLE list : TRY(ListAllHiiHandles(EFI_HII_PACKAGE_FORMS))) {
    if (TRY(RegisteredForms::Of(list)).Find(DriverHealthAltFormsGuid) != nullptr) return list;
  }
  return EFI_NOT_FOUND;
}

}  // namespace

EFI_STATUS Main() {
  TestController controllers[] = {{.name = u"Test Controller"}};
  TestHealthDriver driver(kDriverPathGuid, {.name = u"Test Health Driver"});
  TRY(driver.Start(controllers));
  const EFI_HII_HANDLE list = TRY(HealthPage());
  auto* browser = TRY(LocateProtocol<EFI_FORM_BROWSER2_PROTOCOL>());
  return browser->SendForm(browser, &list, 1, &DriverHealthAltFormsGuid, 0, nullptr, nullptr);
}

}  // namespace lumvo
