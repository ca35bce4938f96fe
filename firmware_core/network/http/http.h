// The HTTP client of the core: a service binding on every controller with a TCP service binding, whose children each
// hold one connection to a server and send GET and HEAD requests over it.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::network::http {

Result<void> Install(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::network::http
