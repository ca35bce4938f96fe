// The UDP driver of IPv6, on the engine that both IP versions share.
#include "firmware_core/network/udp6/udp6.h"

#include "firmware_core/network/udp/engine.h"
#include "firmware_core/network/udp/ipv6_family.h"

namespace lumvo::firmware_core::network::udp6 {

Result<void> Install(EFI_HANDLE image) {
  return service_binding::InstallLayeredDriver<udp::UdpService<udp::Udp6Family>>(image);
}

}  // namespace lumvo::firmware_core::network::udp6
