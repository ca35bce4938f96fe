// A virtio queue that carries many requests at a time, and is polled.
#pragma once

#include "firmware_core/devices/virtio/dma.h"
#include "firmware_core/devices/virtio/ring.h"

namespace lumvo::firmware_core::devices::virtio {

// Post as many requests as there are descriptors for, Notify once, and Reap or Await their completions in the order
// that the device finishes them. After any failure the device may still be using the buffers in flight: reset it
// before they go, then Enable the queue again.
class Queue {
 public:
  // The queue has as many descriptors as wanted, or as the device offers if fewer.
  Queue(const Transport& transport, uint16_t number, uint16_t wanted_size)
      : transport_(transport), number_(number), wanted_size_(wanted_size), memory_(transport.Pci()) {}

  // Between the transport's Negotiate and Start. Forgets whatever was in flight.
  Result<void> Enable();

  uint16_t FreeDescriptors() const { return ring_ ? ring_->FreeDescriptors() : 0; }
  uint16_t InFlight() const { return ring_ ? ring_->InFlight() : 0; }

  // A device that is not busy may not look at what was posted until it is notified.
  Result<void> Post(std::span<const Segment> request, uint64_t token);
  Result<void> Notify() const;

  // The next completion, if the device has finished a request.
  Result<std::optional<Completion>> Reap();

  // Waits for the next completion; EFI_DEVICE_ERROR when nothing is in flight or the device takes too long.
  Result<Completion> Await();

  // Posts one request on a queue that carries nothing else (EFI_NOT_READY otherwise), and returns when the device is
  // done with it, giving how many bytes it wrote.
  Result<uint32_t> Run(std::span<const Segment> request);

 private:
  const Transport& transport_;
  uint16_t number_;
  uint16_t wanted_size_;
  uint32_t doorbell_ = 0;
  SharedMemory memory_;
  std::optional<Ring> ring_;
};

}  // namespace lumvo::firmware_core::devices::virtio
