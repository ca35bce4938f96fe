// The discovery side that the image gives each service.
#include "network/ipv6/discovery.h"

namespace lumvo::network::ipv6 {

Result<Box<Ipv6Discovery>> MakeIp6Discovery(Ipv6ServiceRecord& /*service*/) { return EFI_UNSUPPORTED; }

}  // namespace lumvo::network::ipv6
