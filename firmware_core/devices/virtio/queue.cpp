// Hands requests to a virtio device and waits for them.
#include "firmware_core/devices/virtio/queue.h"

#include "base/image/image.h"

namespace lumvo::firmware_core::devices::virtio {
namespace {

constexpr uint16_t kHasNext = 0x1, kDeviceWrites = 0x2;  // Of a descriptor.
constexpr uint16_t kNoInterrupt = 0x1;                   // Of the available ring.

void OrderMemoryAccesses() { __atomic_thread_fence(__ATOMIC_ACQ_REL); }

}  // namespace

Result<void> Queue::Enable() {
  TRY(ring_.Prepare());
  ring_->available.flags = kNoInterrupt;
  const QueueAddresses addresses{ring_.DeviceAddressOf(ring_->descriptors), ring_.DeviceAddressOf(ring_->available),
                                 ring_.DeviceAddressOf(ring_->used)};
  doorbell_ = TRY(transport_.EnableQueue(number_, kMostSegments, addresses));
  return {};
}

// Every request begins at descriptor 0, so the elements of the available ring stay 0.
Result<void> Queue::Run(std::span<const Segment> request) {
  for (uint16_t index = 0; const Segment& segment : request) {
    Descriptor& descriptor = std::span(ring_->descriptors)[index++];
    descriptor = {segment.device_address, segment.size, 0, index};
    if (index < request.size()) descriptor.flags |= kHasNext;
    if (segment.device_writes) descriptor.flags |= kDeviceWrites;
  }
  OrderMemoryAccesses();
  ring_->available.count = ring_->available.count + 1;
  TRY(transport_.Notify(number_, doorbell_));
  TRY(AwaitCompletion());
  OrderMemoryAccesses();
  return {};
}

// Reading the clock keeps the host from finishing the request, so most of the wait only watches memory.
Result<void> Queue::AwaitCompletion() const {
  constexpr size_t kLooksPerStall = 20'000;
  constexpr size_t kStallMicroseconds = 20, kPatienceMicroseconds = 30'000'000;
  const uint16_t requested = ring_->available.count;
  const volatile uint16_t& completed = ring_->used.count;
  for (size_t waited = 0; waited < kPatienceMicroseconds; waited += kStallMicroseconds) {
    for (size_t look = 0; look < kLooksPerStall; ++look) {
      if (completed == requested) return {};
    }
    TRY(BootServices().Stall(kStallMicroseconds));
  }
  return EFI_DEVICE_ERROR;
}

}  // namespace lumvo::firmware_core::devices::virtio
