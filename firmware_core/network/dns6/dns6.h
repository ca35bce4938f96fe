// The DNS driver of IPv6: a service binding on every controller with a UDP6 service binding, whose children resolve
// host names to IPv6 addresses through AAAA records.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::network::dns6 {

Result<void> Install(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::network::dns6
