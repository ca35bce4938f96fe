// Hands requests to a virtio device and waits for them.
#include "firmware_core/devices/virtio/queue.h"

#include "base/image/image.h"

namespace lumvo::firmware_core::devices::virtio {

Result<void> Queue::Enable() {
  ring_.reset();
  const uint16_t offered = TRY(transport_.QueueSize(number_));
  if (offered == 0) return EFI_UNSUPPORTED;
  // The device may offer any size, but a split ring's is a power of two.
  const uint16_t size = std::bit_floor(std::min({offered, wanted_size_, Ring::kLargestSize}));
  TRY(memory_.Prepare(Ring::Layout(wanted_size_).total));
  Ring ring = TRY(Ring::Create(memory_.View(), memory_.DeviceAddress(), size));
  doorbell_ = TRY(transport_.EnableQueue(number_, size, ring.Addresses()));
  ring_ = std::move(ring);
  return {};
}

Result<void> Queue::Post(std::span<const Segment> request, uint64_t token) {
  if (!ring_) return EFI_DEVICE_ERROR;
  return ring_->Post(request, token);
}

Result<void> Queue::Notify() const {
  if (!ring_ || !ring_->WantsNotification()) return {};
  return transport_.Notify(number_, doorbell_);
}

Result<std::optional<Completion>> Queue::Reap() {
  if (!ring_) return EFI_DEVICE_ERROR;
  return ring_->Reap();
}

// Reading the clock keeps the host from finishing the request, so most of the wait only watches memory.
Result<Completion> Queue::Await() {
  constexpr size_t kLooksPerStall = 20'000;
  constexpr size_t kStallMicroseconds = 20, kPatienceMicroseconds = 30'000'000;
  if (!ring_ || ring_->InFlight() == 0) return EFI_DEVICE_ERROR;
  for (size_t waited = 0; waited < kPatienceMicroseconds; waited += kStallMicroseconds) {
    for (size_t look = 0; look < kLooksPerStall; ++look) {
      if (ring_->HasCompletion()) return TRY(ring_->Reap()).value();
    }
    TRY(BootServices().Stall(kStallMicroseconds));
  }
  return EFI_DEVICE_ERROR;
}

Result<uint32_t> Queue::Run(std::span<const Segment> request) {
  if (InFlight() != 0) return EFI_NOT_READY;
  TRY(Post(request, 0));
  TRY(Notify());
  return TRY(Await()).written;
}

}  // namespace lumvo::firmware_core::devices::virtio
