// Packet buffers: their allocation, sharing and release, the walks over their views, and the wrapping of memory that
// others own.
#include "base/net/packet_buffer.h"

#include <algorithm>
#include <new>

#include "base/containers/vector.h"
#include "base/memory/pool.h"

namespace lumvo::inline base {
namespace {

// Padding comes from here, so that a padded packet copies nothing.
constexpr uint8_t kZeroPadding[3] = {};
constexpr uint32_t kPaddingAlignment = 4;

Result<PacketVector*> AllocateVector(uint32_t block_count) {
  void* memory = PoolAllocZeroed(sizeof(PacketVector) + size_t{block_count} * sizeof(VectorBlock));
  if (memory == nullptr) return EFI_OUT_OF_RESOURCES;
  auto* vector = new (memory) PacketVector;
  vector->block_count = block_count;
  return vector;
}

void ReleaseVector(PacketVector& vector) {
  if (--vector.reference_count > 0) return;
  if (vector.release != nullptr) {
    if ((vector.flags & PacketVector::kOwnsFirstBlock) != 0) PoolRelease(vector.Blocks().front().data);
    vector.release(vector.context);
  } else {
    for (const VectorBlock& block : vector.Blocks()) PoolRelease(block.data);
  }
  PoolRelease(&vector);
}

// A view over all of a block's bytes.
PacketBlockView WholeView(uint8_t* data, uint32_t length) { return {data, data + length, data, data + length, length}; }

// The first non-empty view whose data reaches past the offset, and the offset within it.
struct ViewOffset {
  uint32_t index;
  uint32_t offset;
};
std::optional<ViewOffset> FindViewAt(const PacketBuffer& packet, uint32_t offset) {
  if (offset >= packet.total_size) return std::nullopt;
  const std::span views = packet.Views();
  for (uint32_t index = 0; index < views.size(); ++index) {
    if (offset < views[index].size) return ViewOffset{index, offset};
    offset -= views[index].size;
  }
  return std::nullopt;
}

// The index of the first or last non-empty view; 0 when there is none.
uint32_t EndView(const PacketBuffer& packet, PacketEnd end) {
  const std::span views = packet.Views();
  if (end == PacketEnd::kHead) {
    for (uint32_t index = 0; index < views.size(); ++index) {
      if (views[index].size != 0) return index;
    }
  } else {
    for (uint32_t index = static_cast<uint32_t>(views.size()); index-- > 0;) {
      if (views[index].size != 0) return index;
    }
  }
  return 0;
}

}  // namespace

void ReleasePacketBuffer(PacketBuffer& buffer) {
  if (--buffer.reference_count > 0) return;
  if (buffer.vector != nullptr) ReleaseVector(*buffer.vector);
  buffer.~PacketBuffer();
  PoolRelease(&buffer);
}

PacketList::~PacketList() { ReleasePacketList(*this); }

void PacketList::Append(Packet packet) {
  if (packet->IsLinked()) __builtin_trap();
  buffers_.PushBack(*packet.Release());
}

Packet PacketList::PopFront() { return Packet::Adopt(buffers_.PopFront()); }

void ReleasePacketList(PacketList& list) {
  while (PacketBuffer* buffer = list.buffers_.PopFront()) ReleasePacketBuffer(*buffer);
}

void ReleasePacketListAndHead(void* list) { Box<PacketList>::Adopt(static_cast<PacketList*>(list)).Reset(); }

void PacketQueue::Append(Packet packet) {
  byte_count_ += packet->total_size;
  ++buffer_count_;
  buffers_.Append(std::move(packet));
}

Packet PacketQueue::PopFront() {
  Packet packet = buffers_.PopFront();
  if (packet) {
    byte_count_ -= packet->total_size;
    --buffer_count_;
  }
  return packet;
}

void PacketQueue::Flush() {
  ReleasePacketList(buffers_);
  byte_count_ = buffer_count_ = 0;
}

Result<Packet> AllocatePacketShell(uint32_t view_count, uint32_t block_count) {
  void* memory = PoolAllocZeroed(sizeof(PacketBuffer) + size_t{view_count} * sizeof(PacketBlockView));
  if (memory == nullptr) return EFI_OUT_OF_RESOURCES;
  auto packet = Packet::Adopt(new (memory) PacketBuffer);
  packet->view_count = view_count;
  if (block_count > 0) packet->vector = TRY(AllocateVector(block_count));
  return packet;
}

Result<Packet> AllocatePacketBuffer(uint32_t length) {
  Packet packet = TRY(AllocatePacketShell(1, 1));
  auto* data = static_cast<uint8_t*>(PoolAlloc(length));
  if (data == nullptr) return EFI_OUT_OF_RESOURCES;
  packet->vector->Blocks()[0] = {length, data};
  packet->vector->length = length;
  packet->Views()[0] = {data, data + length, data, data, 0};
  return packet;
}

Result<MutableBytes> ReservePacketSpace(PacketBuffer& packet, uint32_t length, PacketEnd end) {
  const std::span views = packet.Views();
  if (views.empty() || length > UINT32_MAX - packet.total_size) return EFI_BUFFER_TOO_SMALL;
  uint32_t index = EndView(packet, end);
  if (end == PacketEnd::kTail) {
    if (views[index].TailRoom() < length && index + 1 < views.size()) ++index;
    PacketBlockView& view = views[index];
    if (view.TailRoom() < length) return EFI_BUFFER_TOO_SMALL;
    view.tail += length;
    view.size += length;
    packet.total_size += length;
    return MutableBytes(view.tail - length, length);
  }
  if (views[index].HeadRoom() < length && index > 0) --index;
  PacketBlockView& view = views[index];
  if (view.HeadRoom() < length) return EFI_BUFFER_TOO_SMALL;
  view.head -= length;
  view.size += length;
  packet.total_size += length;
  return MutableBytes(view.head, length);
}

std::optional<PacketByteLocation> LocatePacketByte(const PacketBuffer& packet, uint32_t offset) {
  const auto found = FindViewAt(packet, offset);
  if (!found) return std::nullopt;
  return PacketByteLocation{packet.Views()[found->index].head + found->offset, found->index};
}

uint32_t TrimPacketBuffer(PacketBuffer& packet, uint32_t length, PacketEnd end) {
  const uint32_t removed = std::min(length, packet.total_size);
  uint32_t left = removed;
  const std::span views = packet.Views();
  for (size_t step = 0; step < views.size() && left > 0; ++step) {
    PacketBlockView& view = views[end == PacketEnd::kHead ? step : views.size() - 1 - step];
    const uint32_t cut = std::min(left, view.size);
    if (end == PacketEnd::kHead) {
      view.head += cut;
    } else {
      view.tail -= cut;
    }
    view.size -= cut;
    left -= cut;
  }
  packet.total_size -= removed;
  return removed;
}

uint32_t CopyPacketBytes(const PacketBuffer& packet, uint32_t offset, MutableBytes destination) {
  const auto found = FindViewAt(packet, offset);
  if (!found) return 0;
  const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(destination.size(), packet.total_size - offset));
  uint32_t copied = 0;
  uint32_t skip = found->offset;
  for (const PacketBlockView& view : packet.Views().subspan(found->index)) {
    if (copied == length) break;
    const Bytes piece = view.Data().subspan(skip).first(std::min(view.size - skip, length - copied));
    MemoryMove(destination.subspan(copied), piece);
    copied += static_cast<uint32_t>(piece.size());
    skip = 0;
  }
  return copied;
}

uint32_t CopyPacketQueueBytes(const PacketQueue& queue, MutableBytes destination) {
  const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(destination.size(), queue.ByteCount()));
  uint32_t copied = 0;
  for (const PacketBuffer& packet : queue.Buffers()) {
    if (copied == length) break;
    copied += CopyPacketBytes(packet, 0, destination.subspan(copied, length - copied));
  }
  return copied;
}

Result<Bytes> PeekPacketBytes(const PacketBuffer& packet, uint32_t offset, uint32_t length, MutableBytes scratch) {
  if (uint64_t{offset} + length > packet.total_size) return EFI_INVALID_PARAMETER;
  if (length == 0) return Bytes();
  const auto found = FindViewAt(packet, offset);
  const PacketBlockView& view = packet.Views()[found->index];
  if (view.size - found->offset >= length) return Bytes(view.head + found->offset, length);
  if (scratch.size() < length) return EFI_BUFFER_TOO_SMALL;
  return Bytes(scratch.first(CopyPacketBytes(packet, offset, scratch.first(length))));
}

uint32_t CountPacketFragments(const PacketBuffer& packet) {
  return static_cast<uint32_t>(
      std::ranges::count_if(packet.Views(), [](const PacketBlockView& view) { return view.size != 0; }));
}

Result<std::span<PacketFragment>> ListPacketFragments(const PacketBuffer& packet, std::span<PacketFragment> table) {
  if (CountPacketFragments(packet) > table.size()) return EFI_BUFFER_TOO_SMALL;
  size_t count = 0;
  for (const PacketBlockView& view : packet.Views()) {
    if (view.size != 0) table[count++] = {view.size, view.head};
  }
  return table.first(count);
}

Result<Packet> WrapFragmentsWithHeader(std::span<const PacketFragment> fragments, uint32_t head_space,
                                       uint32_t head_length, PacketRelease release, void* context) {
  uint64_t data_size = 0;
  for (const PacketFragment& fragment : fragments) data_size += fragment.FragmentLength;
  if (data_size + head_space > UINT32_MAX || uint64_t{head_space} + head_length > UINT32_MAX) {
    return EFI_INVALID_PARAMETER;
  }
  if (fragments.size() <= 1 || fragments.front().FragmentLength >= head_length) head_length = 0;

  // The head block, and the bytes gathered into it: whole fragments, then the start of the one that holds the rest.
  struct HeadBlock {
    ~HeadBlock() { PoolRelease(data); }
    uint8_t* data = nullptr;
  } head;
  size_t whole_fragments = 0;
  uint32_t gathered = 0;
  uint32_t rest_offset = 0;
  if (head_space != 0 || head_length != 0) {
    head.data = static_cast<uint8_t*>(PoolAlloc(size_t{head_space} + head_length));
    if (head.data == nullptr) return EFI_OUT_OF_RESOURCES;
    for (const PacketFragment& fragment : fragments) {
      const uint32_t wanted = std::min(head_length - gathered, fragment.FragmentLength);
      MemoryMove(MutableBytesAt(head.data + head_space + gathered, wanted), BytesAt(fragment.FragmentBuffer, wanted));
      gathered += wanted;
      if (wanted < fragment.FragmentLength) {
        rest_offset = wanted;
        break;
      }
      ++whole_fragments;
      if (gathered == head_length) break;
    }
  }

  const std::span rest = fragments.subspan(whole_fragments);
  const uint32_t block_count = static_cast<uint32_t>(rest.size()) + (head.data != nullptr ? 1 : 0);
  Packet packet = TRY(AllocatePacketShell(block_count, block_count));
  PacketVector& vector = *packet->vector;
  vector.release = release;
  vector.context = context;
  vector.length = static_cast<uint32_t>(data_size) + head_space;
  const std::span blocks = vector.Blocks();
  const std::span views = packet->Views();
  size_t index = 0;
  if (head.data != nullptr) {
    vector.flags |= PacketVector::kOwnsFirstBlock;
    blocks[0] = {head_space + head_length, head.data};
    uint8_t* data_head = head.data + head_space;
    views[0] = {head.data, head.data + head_space + head_length, data_head, data_head + gathered, gathered};
    head.data = nullptr;
    ++index;
  }
  for (const PacketFragment& fragment : rest) {
    auto* data = static_cast<uint8_t*>(fragment.FragmentBuffer);
    const uint32_t skip = &fragment == rest.data() ? rest_offset : 0;
    blocks[index] = {fragment.FragmentLength, data};
    views[index] = WholeView(data + skip, fragment.FragmentLength - skip);
    ++index;
  }
  packet->total_size = static_cast<uint32_t>(data_size);
  return packet;
}

void SkipFragmentRelease(void* /*context*/) {}

Result<Packet> WrapDataWithPadding(Bytes data) {
  if (data.size() > UINT32_MAX - kPaddingAlignment) return EFI_INVALID_PARAMETER;
  const PacketFragment fragments[] = {
      {static_cast<uint32_t>(data.size()), const_cast<uint8_t*>(data.data())},
      {static_cast<uint32_t>(-data.size() % kPaddingAlignment), const_cast<uint8_t*>(kZeroPadding)},
  };
  const size_t count = fragments[1].FragmentLength == 0 ? 1 : 2;
  return WrapFragmentsWithHeader(std::span(fragments).first(count), 0, 0, SkipFragmentRelease, nullptr);
}

Result<Packet> WrapPacketList(const PacketList& list, PacketRelease release, void* context) {
  size_t view_count = 0;
  for (const PacketBuffer& packet : list) view_count += packet.view_count;
  auto fragments = TRY(Vector<PacketFragment>::ForOverwrite(view_count));
  size_t count = 0;
  for (const PacketBuffer& packet : list) {
    count += TRY(ListPacketFragments(packet, fragments.View().subspan(count))).size();
  }
  return WrapFragmentsWithHeader(fragments.View().first(count), 0, 0, release, context);
}

Result<Packet> SlicePacketBuffer(const PacketBuffer& packet, uint32_t offset, uint32_t length, uint32_t head_space) {
  if (length == 0 || uint64_t{offset} + length > packet.total_size) return EFI_INVALID_PARAMETER;
  const ViewOffset first = *FindViewAt(packet, offset);
  const ViewOffset last = *FindViewAt(packet, offset + length - 1);
  const std::span spanned = packet.Views().subspan(first.index, last.index - first.index + 1);
  const auto views_needed =
      static_cast<uint32_t>(std::ranges::count_if(spanned, [](const PacketBlockView& view) { return view.size != 0; }));
  const uint32_t head_views = head_space != 0 ? 1 : 0;

  Packet slice = TRY(AllocatePacketShell(views_needed + head_views, 0));
  MemoryMove(slice->protocol_data, packet.protocol_data);
  if (head_space == 0) {
    slice->vector = packet.vector;
    ++packet.vector->reference_count;
  } else {
    slice->vector = TRY(AllocateVector(views_needed + 1));
    auto* head = static_cast<uint8_t*>(PoolAlloc(head_space));
    if (head == nullptr) return EFI_OUT_OF_RESOURCES;
    PacketVector& vector = *slice->vector;
    vector.Blocks()[0] = {head_space, head};
    vector.flags = PacketVector::kOwnsFirstBlock;
    vector.release = DropSharedVector;
    vector.context = packet.vector;
    vector.length = head_space + length;
    ++packet.vector->reference_count;
    slice->Views()[0] = {head, head + head_space, head + head_space, head + head_space, 0};
  }

  // Shared views give no room: in front of and behind the range lie bytes that the other packet still uses.
  uint32_t index = head_views;
  uint32_t left = length;
  uint32_t skip = first.offset;
  for (const PacketBlockView& view : spanned) {
    if (view.size == 0) continue;
    const uint32_t size = std::min(view.size - skip, left);
    uint8_t* start = view.head + skip;
    slice->Views()[index] = {start, start + size, start, start + size, size};
    if (head_space != 0) slice->vector->Blocks()[index] = {size, start};
    ++index;
    left -= size;
    skip = 0;
  }
  slice->total_size = length;
  return slice;
}

Result<Packet> DuplicatePacketBuffer(const PacketBuffer& packet, uint32_t head_space) {
  if (head_space > UINT32_MAX - packet.total_size) return EFI_INVALID_PARAMETER;
  Packet copy = TRY(AllocatePacketBuffer(packet.total_size + head_space));
  MemoryMove(copy->protocol_data, packet.protocol_data);
  PacketBlockView& view = copy->Views()[0];
  view.head = view.tail = view.head + head_space;
  const MutableBytes data = TRY(ReservePacketSpace(*copy, packet.total_size, PacketEnd::kTail));
  Ignore(CopyPacketBytes(packet, 0, data));
  return copy;
}

void DropSharedVector(void* vector) { ReleaseVector(*static_cast<PacketVector*>(vector)); }

}  // namespace lumvo::inline base
