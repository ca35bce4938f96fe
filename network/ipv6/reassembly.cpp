// Reassembly. Fragments are kept in order of their starts without overlaps: a newcomer is clipped to what is missing,
// and fragments that it wholly covers go; one at a start already held is dropped before anything changes. All
// arithmetic on offsets is in 64 bits, so that no sum can wrap.
#include "network/ipv6/reassembly.h"

#include "base/memory/pool.h"
#include "network/ipv6/receive_info.h"

namespace lumvo::network::ipv6 {

struct Ipv6ReassemblyTable::Entry : ListNode<> {
  ~Entry() {
    while (PacketBuffer* piece = pieces.PopFront()) ReleasePacketBuffer(*piece);
  }

  EFI_IPv6_ADDRESS source;
  EFI_IPv6_ADDRESS destination;
  uint32_t identification;
  uint64_t total_length = 0;  // 0 until the last fragment is seen.
  uint64_t current_length = 0;
  uint64_t held_bytes = 0;
  uint32_t life = kLife;
  List<PacketBuffer> pieces;  // By their start.
  // Of the first fragment, once it came: its header and unfragmentable headers, rewritten to name what followed the
  // fragment header; its receive information; and its frame.
  Vector<uint8_t> front;
  uint8_t first_info[PacketBuffer::kProtocolDataSize];
  Packet first_frame;
};

namespace {

Ipv6ReceiveInfo& InfoOf(PacketBuffer& piece) { return Ipv6ReceiveInfo::Of(piece); }

// Narrows a fragment to [start, end) of its datagram.
void ClipIp6Fragment(PacketBuffer& piece, uint32_t start, uint32_t end) {
  Ipv6ReceiveInfo& info = InfoOf(piece);
  if (info.start < start) {
    TrimPacketBuffer(piece, start - info.start, PacketEnd::kHead);
    info.start = start;
  }
  if (info.end > end) {
    TrimPacketBuffer(piece, info.end - end, PacketEnd::kTail);
    info.end = end;
  }
  info.length = info.end - info.start;
}

bool Same(const EFI_IPv6_ADDRESS& first, const EFI_IPv6_ADDRESS& second) {
  return BytesEqual(Bytes(first.Addr), Bytes(second.Addr));
}

constexpr uint32_t kPayloadLengthOffset = 4;

}  // namespace

Ipv6ReassemblyTable::Entry* Ipv6ReassemblyTable::FindOrCreate(const Ipv6FragmentInfo& info) {
  Entry* entry = entries_.FindIf([&](const Entry& held) {
    return held.identification == info.identification && Same(held.source, info.source) &&
           Same(held.destination, info.destination);
  });
  if (entry != nullptr) return entry;
  auto made = MakeBox<Entry>();
  if (!made) return nullptr;
  entry = made->Release();
  entry->source = info.source;
  entry->destination = info.destination;
  entry->identification = info.identification;
  entries_.PushBack(*entry);
  ++datagram_count_;
  return entry;
}

void Ipv6ReassemblyTable::Free(Entry& entry) {
  held_bytes_ -= entry.held_bytes;
  --datagram_count_;
  entry.Unlink();
  Box<Entry>::Adopt(&entry).Reset();
}

void Ipv6ReassemblyTable::Bound(Entry& newest) {
  while (datagram_count_ > kMaximumDatagrams || held_bytes_ > kMaximumHeldBytes) {
    Entry* oldest = entries_.First();
    if (oldest == &newest) oldest = entries_.After(*oldest);
    // A datagram whose fragments alone pass the bound, tiny ones in whole frames, goes too.
    if (oldest == nullptr) oldest = &newest;
    Free(*oldest);
  }
}

std::optional<Packet> Ipv6ReassemblyTable::AddFragment(const Ipv6FragmentInfo& fragment, Packet data,
                                                       Packet first_frame) {
  const uint64_t end = uint64_t{fragment.start} + data->total_size;
  if (data->total_size == 0 || end > kMaximumPayload) return std::nullopt;
  if (fragment.more && data->total_size % kFragmentUnit != 0) return std::nullopt;
  const bool first = fragment.start == 0;
  if (first && (fragment.front.size() <= fragment.former_header_position ||
                fragment.front.size() + end > kMaximumPayload + 40)) {
    return std::nullopt;
  }
  Ipv6ReceiveInfo& info = InfoOf(*data);
  info.start = fragment.start;
  info.end = static_cast<uint32_t>(end);
  info.length = data->total_size;

  Entry* entry = FindOrCreate(fragment);
  if (entry == nullptr) return std::nullopt;
  const auto drop = [&]() -> std::optional<Packet> {
    if (entry->pieces.empty() && entry->front.empty()) Free(*entry);
    return std::nullopt;
  };
  if (first && !entry->front.empty()) return drop();
  // The last fragment fixes the length once; one that contradicts it spoils the datagram.
  if (!fragment.more && entry->total_length != 0 && entry->total_length != end) {
    Free(*entry);
    return std::nullopt;
  }
  if (entry->total_length != 0 && end > entry->total_length) {
    Free(*entry);
    return std::nullopt;
  }

  // The first held fragment that starts after the new one, and the one before it.
  PacketBuffer* next = entry->pieces.FindIf([&](PacketBuffer& held) { return InfoOf(held).start > info.start; });
  PacketBuffer* previous = next != nullptr ? entry->pieces.Before(*next) : entry->pieces.Last();
  if (previous != nullptr) {
    const Ipv6ReceiveInfo& before = InfoOf(*previous);
    if (before.start == info.start || before.end >= info.end) return drop();
  }
  Vector<uint8_t> front;
  if (first) {
    auto copied = Vector<uint8_t>::CopyOf(fragment.front);
    if (!copied) return drop();
    front = std::move(*copied);
    front[fragment.former_header_position] = fragment.next_header;
  }

  if (previous != nullptr && InfoOf(*previous).end > info.start) {
    ClipIp6Fragment(*data, InfoOf(*previous).end, info.end);
  }
  while (next != nullptr && InfoOf(*next).end <= info.end) {
    PacketBuffer* covered = next;
    next = entry->pieces.After(*covered);
    entry->current_length -= InfoOf(*covered).length;
    const uint64_t cost = common::PinnedBytesOf(*covered);
    entry->held_bytes -= cost;
    held_bytes_ -= cost;
    entry->pieces.Remove(*covered);
    ReleasePacketBuffer(*covered);
  }
  if (next != nullptr && InfoOf(*next).start < info.end) ClipIp6Fragment(*data, info.start, InfoOf(*next).start);

  entry->current_length += info.length;
  if (first) {
    entry->front = std::move(front);
    MemoryMove(entry->first_info, data->protocol_data);
    entry->first_frame = std::move(first_frame);
    entry->held_bytes += entry->front.size();
    held_bytes_ += entry->front.size();
  }
  if (!fragment.more) entry->total_length = end;
  const uint64_t cost = common::PinnedBytesOf(*data);
  entry->held_bytes += cost;
  held_bytes_ += cost;
  entry->pieces.InsertBefore(next, *data.Release());

  if (entry->total_length != 0 && entry->current_length >= entry->total_length) return Join(*entry);
  Bound(*entry);
  return std::nullopt;
}

std::optional<Packet> Ipv6ReassemblyTable::Join(Entry& entry) {
  // Fragments that do not overlap and sum to the total, the last ending there, cover it whole.
  const bool whole = !entry.front.empty() && entry.current_length == entry.total_length &&
                     InfoOf(*entry.pieces.Last()).end == entry.total_length;
  entries_.Remove(entry);
  held_bytes_ -= entry.held_bytes;
  entry.held_bytes = 0;
  --datagram_count_;
  Box<Entry> owner = Box<Entry>::Adopt(&entry);
  if (!whole) return std::nullopt;

  const auto front_size = static_cast<uint32_t>(entry.front.size());
  const uint64_t payload = front_size - 40 + entry.total_length;
  if (payload > kMaximumPayload) return std::nullopt;
  entry.front[kPayloadLengthOffset] = static_cast<uint8_t>(payload >> 8);
  entry.front[kPayloadLengthOffset + 1] = static_cast<uint8_t>(payload);

  auto list = MakeBox<PacketList>();
  if (!list) return std::nullopt;
  auto head = AllocatePacketBuffer(front_size);
  if (!head) return std::nullopt;
  const auto space = ReservePacketSpace(**head, front_size, PacketEnd::kTail);
  if (!space) return std::nullopt;
  MemoryMove(*space, entry.front.View());
  (*list)->Append(std::move(*head));
  while (PacketBuffer* piece = entry.pieces.PopFront()) (*list)->Append(Packet::Adopt(piece));
  PacketList& pieces = **list;
  auto joined = WrapPacketList(pieces, ReleasePacketListAndHead, list->Get());
  if (!joined) return std::nullopt;
  Ignore(list->Release());
  MemoryMove(MutableBytes((*joined)->protocol_data), Bytes(entry.first_info));
  return std::move(*joined);
}

void Ipv6ReassemblyTable::Tick(FunctionView<void(const PacketBuffer& first_frame)> expired) {
  for (Entry* entry = entries_.First(); entry != nullptr;) {
    Entry* next = entries_.After(*entry);
    if (entry->life != 0 && --entry->life == 0) {
      if (entry->first_frame) expired(*entry->first_frame);
      Free(*entry);
    }
    entry = next;
  }
}

void Ipv6ReassemblyTable::CleanIp6ReassemblyTable() {
  while (Entry* entry = entries_.First()) Free(*entry);
}

}  // namespace lumvo::network::ipv6
