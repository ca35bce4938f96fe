// A virtio queue that carries one request at a time, and is polled.
#pragma once

#include "firmware_core/devices/virtio/dma.h"
#include "firmware_core/devices/virtio/transport.h"

namespace lumvo::firmware_core::devices::virtio {

// One buffer of a request. Those that the device writes come last.
struct Segment {
  uint64_t device_address;
  uint32_t size;
  bool device_writes;
};

class Queue {
 public:
  static constexpr uint16_t kMostSegments = 4;

  Queue(const Transport& transport, uint16_t number) : transport_(transport), number_(number), ring_(transport.Pci()) {}

  // Between the transport's Negotiate and Start.
  Result<void> Enable();

  // Returns when the device is done with the request. After a failure it may not be, and must be reset.
  Result<void> Run(std::span<const Segment> request);

 private:
  struct Descriptor {
    uint64_t address;
    uint32_t size;
    uint16_t flags;
    uint16_t next;
  };

  template <class Element>
  struct alignas(uint32_t) Ring {
    uint16_t flags;
    volatile uint16_t count;  // Of all the requests so far.
    Element elements[kMostSegments];
    uint16_t event;
  };

  struct UsedElement {
    uint32_t head;
    uint32_t written;
  };

  struct Rings {
    Descriptor descriptors[kMostSegments];
    Ring<uint16_t> available;
    Ring<UsedElement> used;
  };

  Result<void> AwaitCompletion() const;

  const Transport& transport_;
  uint16_t number_;
  uint32_t doorbell_ = 0;
  SharedRecord<Rings> ring_;
};

}  // namespace lumvo::firmware_core::devices::virtio
