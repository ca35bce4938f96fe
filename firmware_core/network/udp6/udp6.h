// The UDP driver of IPv6: a service binding on every controller with an IPv6 service binding, whose children send and
// receive datagrams, each configured child through an IPv6 child of its own.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::network::udp6 {

Result<void> Install(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::network::udp6
