// What the network layers do alike around their packets: draining a list whose entries go while it is walked, running
// the calls that completions deferred, flags for events, a seed for identifiers and ports, and freeing what a reader
// of the IPv6 mode data is handed.
#pragma once

#include <algorithm>

#include "base/containers/function_view.h"
#include "base/containers/list.h"
#include "base/memory/bytes.h"
#include "base/result/result.h"
#include "uefi/protocol/ip6.h"

namespace lumvo::inline base {

// Calls the callback for each entry; the callback may remove and free the entry it is given. After an entry that went,
// the walk begins again at the front. Passes repeat until one leaves as many entries as the one before (the first
// follows a pass that left none). The first failure ends it and is returned.
template <class T, class Tag>
Result<void> DrainListByCallback(List<T, Tag>& list, FunctionView<Result<void>(T&)> callback) {
  const auto holds = [&list](const T* wanted) { return list.FindIf([wanted](T& entry) { return &entry == wanted; }); };
  size_t left_before = 0;
  for (;;) {
    for (T* entry = list.First(); entry != nullptr;) {
      TRY(callback(*entry));
      // The entry may have been freed: it is compared by its address only.
      entry = holds(entry) != nullptr ? list.After(*entry) : list.First();
    }
    const auto left = static_cast<size_t>(std::distance(list.begin(), list.end()));
    if (left == left_before) return {};
    left_before = left;
  }
}

// Copies what there is of the destination from an offset of the bytes that a fragment table lists (the tables of the
// IP and UDP protocols have FragmentLength and FragmentBuffer), and gives the number of bytes copied.
size_t GatherFragmentBytes(const auto& fragments, size_t offset, MutableBytes destination) {
  size_t copied = 0;
  for (const auto& fragment : fragments) {
    if (copied == destination.size()) break;
    if (offset >= fragment.FragmentLength) {
      offset -= fragment.FragmentLength;
      continue;
    }
    const size_t count = std::min<size_t>(fragment.FragmentLength - offset, destination.size() - copied);
    MemoryMove(destination.subspan(copied, count),
               BytesAt(static_cast<const uint8_t*>(fragment.FragmentBuffer) + offset, count));
    copied += count;
    offset = 0;
  }
  return copied;
}

// Runs the calls that notification functions queued at a high priority to run lower; nothing when there are none.
void RunDeferredCalls();

// Queues a procedure to run at TPL_CALLBACK when the deferred calls are next dispatched; without the queue it runs
// at once, at the caller's priority.
void QueueDeferredCall(void (*procedure)(void* context), void* context);

// An event notification function whose context is a bool, which it sets.
void SetFlagOnEvent(EFI_EVENT event, void* flag);

// Frees the lists of IPv6 mode data, which GetModeData hands to its caller, and leaves them null; the rest of the
// record stays as it was read.
void ReleaseIp6ModeLists(EFI_IP6_MODE_DATA& mode);

// A seed from the clock and the monotonic count, for the identifiers and ports that must differ between boots.
uint32_t MakeRandomSeed();

// The next value of a seed, by the linear congruence that the layers share.
constexpr uint32_t AdvanceRandomSeed(uint32_t seed) {
  constexpr uint64_t kMultiplier = 1103515245;
  constexpr uint64_t kIncrement = 12345;
  constexpr uint64_t kModulus = 0xFFFFFFFF;
  return static_cast<uint32_t>((seed * kMultiplier + kIncrement) % kModulus);
}

}  // namespace lumvo::inline base
