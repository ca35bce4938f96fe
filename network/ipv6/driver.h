// The driver of the IPv6 layer: a service for each NIC that offers a managed network.
#pragma once

#include "base/services/driver.h"
#include "network/ipv6/discovery.h"

namespace lumvo::network::ipv6 {

// Installs the binding and its names on the image; each service gets its discovery side from the factory.
Result<void> InstallIp6Driver(EFI_HANDLE image, Ipv6DiscoveryFactory discovery = MakeIp6Discovery);

// Whether the host left IPv6 on: only a false word in its fw_cfg switch turns it off.
bool HostAllowsIpv6();

}  // namespace lumvo::network::ipv6
