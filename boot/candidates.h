// The full paths that a load option's path may stand for are offered, one after the other, to a function.
#pragma once

#include "base/containers/function_view.h"
#include "base/device_path/device_path.h"

namespace lumvo::boot {

// Says whether it takes the candidate, which ends the search. The path lives only as long as the call.
using TakeCandidate = FunctionView<bool(DevicePathView candidate)>;

// A candidate that could not be made is not offered.
inline bool Offer(const Result<DevicePath>& candidate, TakeCandidate take) { return candidate && take(*candidate); }

// What a search offers first; EFI_NOT_FOUND for nothing.
inline Result<DevicePath> FirstCandidate(FunctionView<bool(TakeCandidate)> search) {
  Result<DevicePath> first = EFI_NOT_FOUND;
  search([&first](DevicePathView candidate) {
    first = CloneDevicePath(candidate);
    return true;
  });
  return first;
}

}  // namespace lumvo::boot
