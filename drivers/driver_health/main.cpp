// The entry of DriverHealthMenu, which stays for good.
#include "base/image/image.h"
#include "drivers/driver_health/health_menu.h"

namespace lumvo {
namespace {

constinit drivers::driver_health::DriverHealthMenu menu;

}  // namespace

EFI_STATUS Main() { return menu.Register().Status(); }

}  // namespace lumvo
