// The UDP driver of IPv4, on the engine that both IP versions share.
#include "firmware_core/network/udp4/udp4.h"

#include "firmware_core/network/udp/engine.h"
#include "firmware_core/network/udp/ipv4_family.h"

namespace lumvo::firmware_core::network::udp4 {

Result<void> Install(EFI_HANDLE image) {
  return service_binding::InstallLayeredDriver<udp::UdpService<udp::Udp4Family>>(image);
}

}  // namespace lumvo::firmware_core::network::udp4
