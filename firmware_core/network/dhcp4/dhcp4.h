// The DHCPv4 client of the core: a service binding on every controller with a UDP service binding, whose one
// configured child at a time takes a lease, letting its caller watch and steer each step.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::network::dhcp4 {

Result<void> Install(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::network::dhcp4
