// The UDP driver of IPv4: a service binding on every controller with an IPv4 service binding, whose children send and
// receive datagrams, each configured child through an IPv4 child of its own.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::network::udp4 {

Result<void> Install(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::network::udp4
