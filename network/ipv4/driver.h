// The driver of the IPv4 layer: a service for each NIC that offers both a managed network and ARP.
#pragma once

#include "base/services/driver.h"

namespace lumvo::network::ipv4 {

// Installs the binding and its names on the image.
Result<void> InstallIp4Driver(EFI_HANDLE image);

// Whether the host left IPv4 on: only a false word in its fw_cfg switch turns it off.
bool HostAllowsIpv4();

}  // namespace lumvo::network::ipv4
