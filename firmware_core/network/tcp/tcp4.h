// The TCP driver of IPv4: a service binding on every controller with an IPv4 service binding, whose children are
// connections, each through an IPv4 child of its own.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::network::tcp {

Result<void> InstallTcp4(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::network::tcp
