// Posts chains to a split virtqueue and takes back what the device has finished, trusting nothing that it wrote.
#include "firmware_core/devices/virtio/ring.h"

namespace lumvo::firmware_core::devices::virtio {
namespace {

constexpr uint16_t kHasNext = 0x1, kDeviceWrites = 0x2;  // Of a descriptor.
constexpr uint16_t kNoInterrupt = 0x1;                   // Of the available ring: we poll.
constexpr uint16_t kNoNotification = 0x1;                // Of the used ring.

constexpr size_t kDescriptorAlignment = 16;

// The device reads and writes these while we do, so every access is one whole load or store that the compiler keeps.
template <class T>
T Observe(const T& field) {
  return __atomic_load_n(&field, __ATOMIC_RELAXED);
}
template <class T>
void Store(T& field, std::type_identity_t<T> value) {
  __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}

}  // namespace

struct Ring::Descriptor {
  uint64_t address;
  uint32_t size;
  uint16_t flags;
  uint16_t next;
};

struct Ring::RingHeader {
  uint16_t flags;
  uint16_t index;  // Of the next element to be written, counting on past the ring's size.
};

struct Ring::UsedElement {
  uint32_t head;
  uint32_t written;
};

Result<Ring> Ring::Create(MutableBytes memory, uint64_t device_address, uint16_t size) {
  if (!std::has_single_bit(size) || size > kLargestSize || memory.size() < Layout(size).total ||
      !IsAligned(AddressOf(memory.data()), kDescriptorAlignment) || !IsAligned(device_address, kDescriptorAlignment)) {
    return EFI_INVALID_PARAMETER;
  }
  auto slots = TRY(Vector<Slot>::OfSize(size));
  for (uint16_t index = 0; index < size; ++index) slots[index].next = index + 1;
  Ring ring(memory, device_address, size, std::move(slots));
  Store(ring.Available().flags, kNoInterrupt);
  return ring;
}

Ring::Ring(MutableBytes memory, uint64_t device_address, uint16_t size, Vector<Slot> slots)
    : memory_(memory.data()),
      size_(size),
      layout_(size),
      addresses_{device_address + layout_.descriptors, device_address + layout_.available,
                 device_address + layout_.used},
      slots_(std::move(slots)),
      free_count_(size) {
  static_assert(sizeof(Descriptor) == Layout::kDescriptorSize && sizeof(RingHeader) == Layout::kHeaderSize &&
                sizeof(UsedElement) == Layout::kUsedElementSize);
}

Result<void> Ring::Post(std::span<const Segment> chain, uint64_t token) {
  if (broken_) return EFI_DEVICE_ERROR;
  if (chain.empty()) return EFI_INVALID_PARAMETER;
  for (size_t index = 1; index < chain.size(); ++index) {
    if (chain[index - 1].device_writes && !chain[index].device_writes) return EFI_INVALID_PARAMETER;
  }
  if (chain.size() > free_count_) return EFI_OUT_OF_RESOURCES;

  const uint16_t head = free_head_;
  uint64_t writable = 0;
  uint16_t index = head;
  for (size_t position = 0; position < chain.size(); ++position) {
    const Segment& segment = chain[position];
    const bool last = position + 1 == chain.size();
    const uint16_t next = slots_[index].next;
    Descriptor& descriptor = Descriptors()[index];
    Store(descriptor.address, segment.device_address);
    Store(descriptor.size, segment.size);
    Store(descriptor.flags, (last ? 0 : kHasNext) | (segment.device_writes ? kDeviceWrites : 0));
    Store(descriptor.next, last ? 0 : next);
    if (segment.device_writes) writable += segment.size;
    if (!last) index = next;
  }
  free_head_ = slots_[index].next;
  free_count_ -= static_cast<uint16_t>(chain.size());
  slots_[head].chain_length = static_cast<uint16_t>(chain.size());
  slots_[head].token = token;
  slots_[head].writable = writable;
  ++in_flight_;

  Store(AvailableElements()[available_index_ % size_], head);
  // The device may read the chain as soon as it sees the index.
  __atomic_store_n(&Available().index, ++available_index_, __ATOMIC_RELEASE);
  return {};
}

bool Ring::WantsNotification() const {
  // The index that we published must be seen before we read whether the device is asleep, or both may wait.
  __atomic_thread_fence(__ATOMIC_SEQ_CST);
  return (Observe(Used().flags) & kNoNotification) == 0;
}

bool Ring::HasCompletion() const { return Observe(Used().index) != used_seen_; }

Result<std::optional<Completion>> Ring::Reap() {
  if (broken_) return EFI_DEVICE_ERROR;
  // The element must not be read before the index that covers it.
  const uint16_t used = __atomic_load_n(&Used().index, __ATOMIC_ACQUIRE);
  if (used == used_seen_) return std::nullopt;
  if (static_cast<uint16_t>(used - used_seen_) > in_flight_) return Break();

  const UsedElement& element = UsedElements()[used_seen_ % size_];
  const uint32_t head = Observe(element.head), written = Observe(element.written);
  if (head >= size_) return Break();
  Slot& slot = slots_[head];
  if (slot.chain_length == 0 || written > slot.writable) return Break();

  uint16_t last = static_cast<uint16_t>(head);
  for (uint16_t count = 1; count < slot.chain_length; ++count) last = slots_[last].next;
  slots_[last].next = free_head_;
  free_head_ = static_cast<uint16_t>(head);
  free_count_ += slot.chain_length;
  slot.chain_length = 0;
  --in_flight_;
  ++used_seen_;
  return Completion{slot.token, written};
}

Result<std::optional<Completion>> Ring::Break() {
  broken_ = true;
  return EFI_DEVICE_ERROR;
}

Ring::Descriptor* Ring::Descriptors() const { return At<Descriptor>(layout_.descriptors); }
Ring::RingHeader& Ring::Available() const { return *At<RingHeader>(layout_.available); }
uint16_t* Ring::AvailableElements() const { return At<uint16_t>(layout_.available + sizeof(RingHeader)); }
Ring::RingHeader& Ring::Used() const { return *At<RingHeader>(layout_.used); }
Ring::UsedElement* Ring::UsedElements() const { return At<UsedElement>(layout_.used + sizeof(RingHeader)); }

}  // namespace lumvo::firmware_core::devices::virtio
