// The entry of Ipv6NetworkLayer: unless the host switched IPv6 off, the watch for IPsec, then the driver binding and
// its names.
#include "base/image/image.h"
#include "network/ipv6/driver.h"
#include "network/ipv6/ipsec.h"

namespace lumvo {

EFI_STATUS Main() {
  if (!network::ipv6::HostAllowsIpv6()) return EFI_ABORTED;
  if (const Result<void> watching = network::ipv6::WatchForIp6Ipsec(); !watching) return watching.Status();
  return network::ipv6::InstallIp6Driver(ImageHandle()).Status();
}

}  // namespace lumvo
