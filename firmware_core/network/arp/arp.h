// Address resolution for IPv4 over the managed network: a service on each interface with one cache, and children
// that each stand for a station address.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::network::arp {

Result<void> Install(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::network::arp
