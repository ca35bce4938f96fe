// The DNS resolver of the core over IPv4: a service binding on every controller with a UDP service binding, whose
// children turn host names into addresses.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::network::dns4 {

Result<void> Install(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::network::dns4
