// Reassembly. Fragments are kept in order of their starts without overlaps: a newcomer is clipped to what is missing,
// and fragments that it wholly covers go; one at a start already held is dropped before anything changes. All
// arithmetic on offsets is in 64 bits, so that no sum can wrap.
#include "network/ipv6/reassembly.h"

namespace lumvo::network::ipv6 {

namespace {

Ipv6ReceiveInfo& InfoOf(PacketBuffer& piece) { return Ipv6ReceiveInfo::Of(piece); }

bool Same(const EFI_IPv6_ADDRESS& first, const EFI_IPv6_ADDRESS& second) {
  return BytesEqual(Bytes(first.Addr), Bytes(second.Addr));
}

constexpr uint32_t kPayloadLengthOffset = 4;

}  // namespace

void ClipIp6Fragment(PacketBuffer& piece, uint32_t start, uint32_t end) {
  common::ClipFragment<Ipv6ReceiveInfo>(piece, start, end);
}

Ipv6ReassemblyTable::Ipv6ReassemblyEntry* Ipv6ReassemblyTable::FindOrCreate(const Ipv6FragmentInfo& info) {
  Ipv6ReassemblyEntry* entry = book_.Find([&](const Ipv6ReassemblyEntry& held) {
    return held.identification == info.identification && Same(held.source, info.source) &&
           Same(held.destination, info.destination);
  });
  if (entry != nullptr) return entry;
  entry = book_.Create(kLife);
  if (entry == nullptr) return nullptr;
  entry->source = info.source;
  entry->destination = info.destination;
  entry->identification = info.identification;
  return entry;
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

  Ipv6ReassemblyEntry* entry = FindOrCreate(fragment);
  if (entry == nullptr) return std::nullopt;
  const auto drop = [&]() -> std::optional<Packet> {
    if (entry->pieces.empty() && entry->front.empty()) book_.Free(*entry);
    return std::nullopt;
  };
  if (first && !entry->front.empty()) return drop();
  // The last fragment fixes the length once; one that contradicts it spoils the datagram.
  if (!fragment.more && entry->total_length != 0 && entry->total_length != end) {
    book_.Free(*entry);
    return std::nullopt;
  }
  if (entry->total_length != 0 && end > entry->total_length) {
    book_.Free(*entry);
    return std::nullopt;
  }

  const auto place = book_.PlaceOf(*entry, info.start);
  if (place.previous != nullptr && InfoOf(*place.previous).start == info.start) return drop();
  if (book_.CoveredByPrevious(place, info)) return drop();
  Vector<uint8_t> front;
  if (first) {
    auto copied = Vector<uint8_t>::CopyOf(fragment.front);
    if (!copied) return drop();
    front = std::move(*copied);
    front[fragment.former_header_position] = fragment.next_header;
  }

  PacketBuffer& held = *data;
  if (!book_.Fit(*entry, place, std::move(data))) return drop();
  if (first) {
    entry->front = std::move(front);
    MemoryMove(entry->first_info, held.protocol_data);
    entry->first_frame = std::move(first_frame);
    book_.Hold(*entry, entry->front.size());
  }
  if (!fragment.more) entry->total_length = end;

  if (entry->total_length != 0 && entry->current_length >= entry->total_length) return Join(*entry);
  book_.Bound(*entry);
  return std::nullopt;
}

std::optional<Packet> Ipv6ReassemblyTable::Join(Ipv6ReassemblyEntry& entry) {
  const bool whole = !entry.front.empty() && book_.Whole(entry);
  Box<Ipv6ReassemblyEntry> owner = book_.Take(entry);
  if (!whole) return std::nullopt;

  const auto front_size = static_cast<uint32_t>(entry.front.size());
  const uint64_t payload = front_size - 40 + entry.total_length;
  if (payload > kMaximumPayload) return std::nullopt;
  entry.front[kPayloadLengthOffset] = static_cast<uint8_t>(payload >> 8);
  entry.front[kPayloadLengthOffset + 1] = static_cast<uint8_t>(payload);

  auto joined = book_.Join(entry, front_size, [&](MutableBytes space) {
    MemoryMove(space, entry.front.View());
    return true;
  });
  if (!joined) return std::nullopt;
  MemoryMove(MutableBytes((*joined)->protocol_data), Bytes(entry.first_info));
  return std::move(*joined);
}

void Ipv6ReassemblyTable::Tick(FunctionView<void(const PacketBuffer& first_frame)> expired) {
  book_.Tick([&](Ipv6ReassemblyEntry& entry) {
    if (entry.first_frame) expired(*entry.first_frame);
  });
}

void Ipv6ReassemblyTable::CleanIp6ReassemblyTable() { book_.Clear(); }

}  // namespace lumvo::network::ipv6
