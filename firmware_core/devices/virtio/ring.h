// The bookkeeping of a split virtqueue: the descriptor table, the available and used rings, and which chains are in
// flight. It touches only the memory that it shares with the device, so that a test can play the device.
#pragma once

#include "base/containers/vector.h"
#include "base/memory/sizes.h"
#include "firmware_core/devices/virtio/transport.h"

namespace lumvo::firmware_core::devices::virtio {

// One buffer of a request. Those that the device writes come last.
struct Segment {
  uint64_t device_address;
  uint32_t size;
  bool device_writes;

  bool operator==(const Segment&) const = default;
};

// A request that the device is done with: the token that it was posted with, and how many bytes the device wrote.
struct Completion {
  uint64_t token;
  uint32_t written;
};

// Requests are posted as chains of segments and come back in whatever order the device finishes them. What the device
// writes in the used ring is checked against what is in flight, and chains are followed only in our own records, so a
// device that misbehaves breaks the ring rather than our memory. A broken ring fails every call; the device must then
// be reset, since it may still use the buffers in flight, and the ring created anew.
class Ring {
 public:
  static constexpr uint16_t kLargestSize = 32768;

  // Where the three parts lie in the shared memory, for a queue of that many descriptors. Each ring is a header of
  // flags and an index, its elements, and a field for a feature that we do not ask for.
  struct Layout {
    static constexpr size_t kDescriptorSize = 16, kHeaderSize = 4, kUsedElementSize = 8, kTrailerSize = 2;
    static constexpr size_t kUsedAlignment = 4;

    explicit constexpr Layout(uint16_t size)
        : available(size * kDescriptorSize),
          used(AlignUp(available + kHeaderSize + size * sizeof(uint16_t) + kTrailerSize, kUsedAlignment)),
          total(used + kHeaderSize + size * kUsedElementSize + kTrailerSize) {}

    size_t descriptors = 0, available, used, total;
  };

  Ring(Ring&&) = default;
  Ring& operator=(Ring&&) = default;

  // Over zeroed memory of at least Layout(size).total bytes, 16-byte aligned, that the device sees at that address.
  // The size is a power of two.
  static Result<Ring> Create(MutableBytes memory, uint64_t device_address, uint16_t size);

  QueueAddresses Addresses() const { return addresses_; }
  uint16_t Size() const { return size_; }
  uint16_t FreeDescriptors() const { return free_count_; }
  uint16_t InFlight() const { return in_flight_; }

  // Makes the chain available to the device, which may take it at once, or only once it is notified.
  // EFI_OUT_OF_RESOURCES while too few descriptors are free, EFI_INVALID_PARAMETER for an empty chain or one that the
  // device writes before it reads; neither changes anything.
  Result<void> Post(std::span<const Segment> chain, uint64_t token);

  // Whether the device wants to be told of the chains posted so far. It may stop asking while it is busy anyway.
  bool WantsNotification() const;

  // Whether the device has finished a request that Reap has not yet given.
  bool HasCompletion() const;

  // The oldest completion that the device has written, if there is one. EFI_DEVICE_ERROR, and a broken ring, if the
  // device names a chain that is not in flight, says that it wrote more than the chain holds, or completes more
  // requests than were posted.
  Result<std::optional<Completion>> Reap();

 private:
  struct Descriptor;
  struct RingHeader;
  struct UsedElement;

  // Our own record of a descriptor: the chain or free list that it is in, and, if a chain in flight begins there,
  // that chain's length and what it was posted with.
  struct Slot {
    uint16_t next;
    uint16_t chain_length;
    uint64_t token;
    uint64_t writable;  // Bytes, over the whole chain.
  };

  Ring(MutableBytes memory, uint64_t device_address, uint16_t size, Vector<Slot> slots);

  template <class T>
  T* At(size_t offset) const {
    return reinterpret_cast<T*>(memory_ + offset);
  }
  Descriptor* Descriptors() const;
  RingHeader& Available() const;
  uint16_t* AvailableElements() const;
  RingHeader& Used() const;
  UsedElement* UsedElements() const;

  Result<std::optional<Completion>> Break();

  uint8_t* memory_;
  uint16_t size_;
  Layout layout_;
  QueueAddresses addresses_;
  Vector<Slot> slots_;
  uint16_t free_head_ = 0;
  uint16_t free_count_;
  uint16_t in_flight_ = 0;
  uint16_t available_index_ = 0;  // Ours to write, so never read back.
  uint16_t used_seen_ = 0;
  bool broken_ = false;
};

}  // namespace lumvo::firmware_core::devices::virtio
