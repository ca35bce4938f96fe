// The DHCPv6 driver: a service binding on every controller with a UDP6 service binding, whose children lease
// addresses for an identity association, or ask for information alone.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::network::dhcp6 {

Result<void> Install(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::network::dhcp6
