// The managed network: a service on each network interface that shares it among children, each with its own filter
// of frames, its own queue and its own groups.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::network::managed_network {

Result<void> Install(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::network::managed_network
