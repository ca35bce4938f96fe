// The TCP driver of IPv6: a service binding on every controller with an IPv6 service binding, whose children are
// connections, each through an IPv6 child of its own.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::network::tcp {

Result<void> InstallTcp6(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::network::tcp
