// Network packets whose bytes lie in several blocks, some owned and some borrowed, shared between packets by reference
// counts; queues of them; and a reader that walks a packet's bytes across its blocks and cannot leave them.
#pragma once

#include <optional>

#include "base/containers/list.h"
#include "base/memory/byte_reader.h"

namespace lumvo::inline base {

// One entry of a fragment table. It has the layout of the fragment data of the IP, UDP and TCP protocols, so that a
// table passes to them as it is.
struct PacketFragment {
  uint32_t FragmentLength;
  void* FragmentBuffer;
};
static_assert(sizeof(PacketFragment) == 16);

// Runs when the last packet that uses borrowed blocks goes, so that their owner can take them back.
using PacketRelease = void (*)(void* context);

struct VectorBlock {
  uint32_t length;
  uint8_t* data;
};

// The blocks that hold packets' bytes: one reference for each packet that views them. Without a release callback it
// owns every block; with one, none of them but the first when kOwnsFirstBlock says so.
struct PacketVector {
  static constexpr uint32_t kSignature = "nvec"_signature;
  static constexpr uint32_t kOwnsFirstBlock = 1 << 0;

  std::span<VectorBlock> Blocks() { return {reinterpret_cast<VectorBlock*>(this + 1), block_count}; }

  uint32_t signature = kSignature;
  intptr_t reference_count = 1;
  PacketRelease release = nullptr;
  void* context = nullptr;
  uint32_t flags = 0;
  uint32_t length = 0;  // Of all blocks, head room included.
  uint32_t block_count = 0;
};

// A window onto a block: block_start <= head <= tail <= block_end. The room before the head and after the tail can be
// reserved for headers and trailers. An empty view is skipped by every walk.
struct PacketBlockView {
  size_t HeadRoom() const { return static_cast<size_t>(head - block_start); }
  size_t TailRoom() const { return static_cast<size_t>(block_end - tail); }
  MutableBytes Data() const { return {head, size}; }

  uint8_t* block_start;
  uint8_t* block_end;
  uint8_t* head;
  uint8_t* tail;
  uint32_t size;
};

// A reference-counted packet: the views of its bytes, in order, over one vector, and a link that puts it in one list
// at a time. The views follow the record in the same allocation.
class PacketBuffer : public ListNode<> {
 public:
  static constexpr uint32_t kSignature = "nbuf"_signature;
  static constexpr size_t kProtocolDataSize = 64;

  std::span<PacketBlockView> Views() const {
    return {reinterpret_cast<PacketBlockView*>(const_cast<PacketBuffer*>(this) + 1), view_count};
  }

  // The record that the layer which holds the packet keeps in its protocol data.
  template <class Record>
  Record& ProtocolData() {
    static_assert(sizeof(Record) <= kProtocolDataSize && alignof(Record) <= alignof(uint64_t) &&
                  std::is_trivially_copyable_v<Record>);
    return *reinterpret_cast<Record*>(protocol_data);
  }

  uint32_t signature = kSignature;
  intptr_t reference_count = 1;
  // For the IP layers to find the headers of the packet they hold; null in every packet made here.
  uint8_t* network_header = nullptr;
  uint8_t* transport_header = nullptr;
  uint8_t* other_header = nullptr;
  alignas(uint64_t) uint8_t protocol_data[kProtocolDataSize] = {};
  PacketVector* vector = nullptr;
  uint32_t view_count = 0;
  uint32_t total_size = 0;  // The sum of the views' sizes.
};
static_assert(sizeof(PacketBuffer) % alignof(PacketBlockView) == 0 && sizeof(PacketVector) % alignof(VectorBlock) == 0);

void ReleasePacketBuffer(PacketBuffer& buffer);

// Owns one reference to a packet.
class Packet {
 public:
  constexpr Packet() = default;
  Packet(Packet&& other) noexcept : buffer_(other.Release()) {}
  Packet& operator=(Packet&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  ~Packet() { Reset(); }

  // Takes over a reference that Release gave.
  static Packet Adopt(PacketBuffer* buffer) {
    Packet packet;
    packet.buffer_ = buffer;
    return packet;
  }
  [[nodiscard]] PacketBuffer* Release() { return std::exchange(buffer_, nullptr); }

  // Another reference to the same packet.
  Packet Share() const {
    ++buffer_->reference_count;
    return Adopt(buffer_);
  }

  void Reset(PacketBuffer* buffer = nullptr) {
    if (PacketBuffer* old = std::exchange(buffer_, buffer)) ReleasePacketBuffer(*old);
  }

  PacketBuffer* Get() const { return buffer_; }
  PacketBuffer* operator->() const { return buffer_; }
  PacketBuffer& operator*() const { return *buffer_; }
  explicit operator bool() const { return buffer_ != nullptr; }

 private:
  PacketBuffer* buffer_ = nullptr;
};

// Packets chained through their links. It holds one reference of each, which it releases when it dies.
class PacketList {
 public:
  PacketList() = default;
  PacketList(const PacketList&) = delete;
  PacketList& operator=(const PacketList&) = delete;
  ~PacketList();

  // A packet is in one list at a time.
  void Append(Packet packet);
  // An empty Packet when the list is empty.
  Packet PopFront();

  bool empty() const { return buffers_.empty(); }
  auto begin() const { return buffers_.begin(); }
  auto end() const { return buffers_.end(); }

 private:
  friend void ReleasePacketList(PacketList& list);

  List<PacketBuffer> buffers_;
};

// Releases every packet of the list; the list stays, empty.
void ReleasePacketList(PacketList& list);

// A release callback whose context is a PacketList in pool memory (what Box<PacketList>::Release gives): releases the
// packets, then frees the list.
void ReleasePacketListAndHead(void* list);

// Packets in order, with their count and the sum of their sizes.
class PacketQueue {
 public:
  static constexpr uint32_t kSignature = "nbqu"_signature;

  void Append(Packet packet);
  // An empty Packet when the queue is empty.
  Packet PopFront();
  void Flush();

  const PacketList& Buffers() const { return buffers_; }
  uint32_t ByteCount() const { return byte_count_; }
  uint32_t BufferCount() const { return buffer_count_; }

 private:
  PacketList buffers_;
  uint32_t byte_count_ = 0;
  uint32_t buffer_count_ = 0;
};

enum class PacketEnd : bool { kTail, kHead };

// A zeroed packet of view_count views and, for a non-zero block_count, a zeroed vector of that many blocks.
Result<Packet> AllocatePacketShell(uint32_t view_count, uint32_t block_count);

// A packet of one view over a new block of length bytes, which are not cleared; the data is empty at the block's
// start, so that everything is tail room until ReservePacketSpace moves the head.
Result<Packet> AllocatePacketBuffer(uint32_t length);

// Counts length more bytes in the packet, in front of its first byte or behind its last, and gives them for the caller
// to fill; EFI_BUFFER_TOO_SMALL, with nothing changed, when the view at that end and its neighbour have no room.
Result<MutableBytes> ReservePacketSpace(PacketBuffer& packet, uint32_t length, PacketEnd end);

struct PacketByteLocation {
  uint8_t* byte;
  uint32_t view_index;
};

// Where the byte at an offset of the packet's data lies; none at or past the end.
std::optional<PacketByteLocation> LocatePacketByte(const PacketBuffer& packet, uint32_t offset);

// Removes up to length bytes at an end and gives the number removed. Emptied views stay; blocks are never freed.
uint32_t TrimPacketBuffer(PacketBuffer& packet, uint32_t length, PacketEnd end);

// Copies what there is of the destination's size from an offset of the packet, and gives the number of bytes copied.
uint32_t CopyPacketBytes(const PacketBuffer& packet, uint32_t offset, MutableBytes destination);

// The same from the front of a queue, across its packets.
uint32_t CopyPacketQueueBytes(const PacketQueue& queue, MutableBytes destination);

// The bytes at an offset in one piece: in place when one view holds them, else copied into the scratch buffer.
// EFI_INVALID_PARAMETER when the packet is shorter, EFI_BUFFER_TOO_SMALL when the scratch buffer is.
Result<Bytes> PeekPacketBytes(const PacketBuffer& packet, uint32_t offset, uint32_t length, MutableBytes scratch);

// The number of non-empty views, which is what ListPacketFragments writes.
uint32_t CountPacketFragments(const PacketBuffer& packet);

// Fills the table's first entries with the non-empty views, in order, and gives them; EFI_BUFFER_TOO_SMALL when there
// are more.
Result<std::span<PacketFragment>> ListPacketFragments(const PacketBuffer& packet, std::span<PacketFragment> table);

// A packet over the caller's fragments, which are not copied: a block and a view for each. With head space or a head
// length, a first block of both is allocated, and the first head_length bytes are gathered into it behind the head
// space, so that a header of that length is in one piece. The release callback runs with its context when the last
// packet that uses the fragments goes; on failure it never runs and the fragments stay the caller's.
Result<Packet> WrapFragmentsWithHeader(std::span<const PacketFragment> fragments, uint32_t head_space,
                                       uint32_t head_length, PacketRelease release, void* context);

// The release callback for borrowed memory that its owner frees by itself.
void SkipFragmentRelease(void* context);

// The caller's data, followed by zeros up to a multiple of four bytes, without copying either.
Result<Packet> WrapDataWithPadding(Bytes data);

// One packet over the bytes of every packet of a list, in order, without copying them. Callers pass
// ReleasePacketListAndHead and the list, so that its packets live exactly as long as the packet that spans them.
Result<Packet> WrapPacketList(const PacketList& list, PacketRelease release, void* context);

// A packet that views length bytes at an offset of another without copying them; EFI_INVALID_PARAMETER for nothing
// or a range past the end. With head space, it begins with a new empty block of that size, so that headers can be put
// in front. The protocol data is copied. Bytes of the other packet outside the range cannot be reached from it.
Result<Packet> SlicePacketBuffer(const PacketBuffer& packet, uint32_t offset, uint32_t length, uint32_t head_space);

// A copy in one new block, with head space in front of the data; the protocol data is copied.
Result<Packet> DuplicatePacketBuffer(const PacketBuffer& packet, uint32_t head_space);

// The release callback of a slice with head space: drops the reference that it held on the vector of the packet it
// was cut from.
void DropSharedVector(void* vector);

// Reads a packet's bytes in order, across its views. A read that would pass the end gives the reader's failure and
// consumes nothing.
class PacketReader {
 public:
  explicit PacketReader(const PacketBuffer& packet, EFI_STATUS failure = EFI_INVALID_PARAMETER)
      : packet_(packet), failure_(failure) {}

  uint32_t Position() const { return position_; }
  uint32_t Remaining() const { return packet_.total_size - position_; }
  bool AtEnd() const { return Remaining() == 0; }

  Result<void> ReadBytes(MutableBytes destination) {
    if (destination.size() > Remaining()) return failure_;
    position_ += CopyPacketBytes(packet_, position_, destination);
    return {};
  }

  template <PlainData T>
  Result<T> Read() {
    T value;
    TRY(ReadBytes(MutableBytesOf(value)));
    return value;
  }

  template <std::integral T>
  Result<T> ReadBigEndian() {
    return std::byteswap(TRY(Read<T>()));
  }

  Result<void> Skip(uint64_t size) {
    if (size > Remaining()) return failure_;
    position_ += static_cast<uint32_t>(size);
    return {};
  }

  // The next size bytes in one piece, as PeekPacketBytes gives them.
  Result<Bytes> Take(uint64_t size, MutableBytes scratch) {
    if (size > Remaining()) return failure_;
    const Bytes bytes = TRY(PeekPacketBytes(packet_, position_, static_cast<uint32_t>(size), scratch));
    position_ += static_cast<uint32_t>(size);
    return bytes;
  }

 private:
  const PacketBuffer& packet_;
  uint32_t position_ = 0;
  EFI_STATUS failure_;
};

}  // namespace lumvo::inline base
