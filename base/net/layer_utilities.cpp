// The deferred-call dispatch, the flag notification, the random seed and the release of IPv6 mode lists.
#include "base/net/layer_utilities.h"

#include <utility>

#include "base/memory/pool.h"
#include "base/services/protocol.h"
#include "uefi/lumvo/deferred_call.h"

namespace lumvo::inline base {

void RunDeferredCalls() {
  if (auto* deferred_calls = FindProtocolInterface<DeferredCallProtocol>()) {
    Ignore(deferred_calls->Dispatch(deferred_calls));  // EFI_NOT_FOUND only says that none was queued.
  }
}

void QueueDeferredCall(void (*procedure)(void* context), void* context) {
  if (auto* deferred_calls = FindProtocolInterface<DeferredCallProtocol>()) {
    if (!EFI_ERROR(deferred_calls->Queue(deferred_calls, TPL_CALLBACK, procedure, context))) return;
  }
  procedure(context);
}

void SetFlagOnEvent(EFI_EVENT /*event*/, void* flag) { *static_cast<bool*>(flag) = true; }

void ReleaseIp6ModeLists(EFI_IP6_MODE_DATA& mode) {
  PoolRelease(std::exchange(mode.AddressList, nullptr));
  PoolRelease(std::exchange(mode.GroupTable, nullptr));
  PoolRelease(std::exchange(mode.RouteTable, nullptr));
  PoolRelease(std::exchange(mode.NeighborCache, nullptr));
  PoolRelease(std::exchange(mode.PrefixTable, nullptr));
  PoolRelease(std::exchange(mode.IcmpTypeList, nullptr));
}

uint32_t MakeRandomSeed() {
  EFI_TIME time{};
  if (EFI_ERROR(RuntimeServices().GetTime(&time, nullptr))) time = {};
  uint64_t count = 0;
  Ignore(BootServices().GetNextMonotonicCount(&count));
  const uint32_t clock =
      (uint32_t{time.Hour} << 24 | uint32_t{time.Day} << 16 | uint32_t{time.Minute} << 8 | time.Second) ^
      time.Nanosecond ^ uint32_t { time.Year } << 7;
  return clock + static_cast<uint32_t>(count);
}

}  // namespace lumvo::inline base
