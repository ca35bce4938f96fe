// The DHCPv4 driver, whose services are what their children make of them.
#include "firmware_core/network/dhcp4/service.h"

#include "firmware_core/network/dhcp4/dhcp4.h"

namespace lumvo::firmware_core::network::dhcp4 {

Result<void> Install(EFI_HANDLE image) { return service_binding::InstallLayeredDriver<Dhcp4Service>(image); }

}  // namespace lumvo::firmware_core::network::dhcp4
