// The queue of deferred calls, which the network drivers expect before any of them starts.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::network::deferred_calls {

Result<void> Install(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::network::deferred_calls
