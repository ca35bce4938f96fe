// The entry of Ipv4NetworkLayer: unless the host switched IPv4 off, the driver binding and its names.
#include "base/image/image.h"
#include "network/ipv4/driver.h"

namespace lumvo {

EFI_STATUS Main() {
  if (!network::ipv4::HostAllowsIpv4()) return EFI_ABORTED;
  return network::ipv4::InstallIp4Driver(ImageHandle()).Status();
}

}  // namespace lumvo
