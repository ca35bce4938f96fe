// The entry of Ipv6NetworkLayer: unless the host switched IPv6 off, the driver binding and its names.
#include "base/image/image.h"
#include "network/ipv6/driver.h"

namespace lumvo {

EFI_STATUS Main() {
  if (!network::ipv6::HostAllowsIpv6()) return EFI_ABORTED;
  return network::ipv6::InstallIp6Driver(ImageHandle()).Status();
}

}  // namespace lumvo
