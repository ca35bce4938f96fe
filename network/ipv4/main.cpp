// The entry of Ipv4NetworkLayer: unless the host switched IPv4 off, the watch for IPsec, then the driver binding and
// its names.
#include "base/image/image.h"
#include "network/ipv4/driver.h"
#include "network/ipv4/ipsec.h"

namespace lumvo {

EFI_STATUS Main() {
  if (!network::ipv4::HostAllowsIpv4()) return EFI_ABORTED;
  if (const Result<void> watching = network::ipv4::WatchForIp4Ipsec(); !watching) return watching.Status();
  return network::ipv4::InstallIp4Driver(ImageHandle()).Status();
}

}  // namespace lumvo
