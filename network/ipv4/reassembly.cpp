// Reassembly. Pieces are kept in order of their offsets without overlaps: a newcomer is clipped to what is missing,
// and pieces that it wholly covers go.
#include "network/ipv4/reassembly.h"

namespace lumvo::network::ipv4 {

namespace {

Ipv4ReceiveInfo& InfoOf(PacketBuffer& piece) { return Ipv4ReceiveInfo::Of(piece); }

}  // namespace

void ClipIp4Fragment(PacketBuffer& piece, uint32_t start, uint32_t end) {
  common::ClipFragment<Ipv4ReceiveInfo>(piece, start, end);
}

Ipv4ReassemblyTable::Entry* Ipv4ReassemblyTable::FindOrCreate(const Ipv4Header& header) {
  Entry* entry = book_.Find([&](const Entry& held) {
    return held.destination == header.destination && held.source == header.source &&
           held.identification == header.identification && held.protocol == header.protocol;
  });
  if (entry != nullptr) return entry;
  entry = book_.Create(kLife);
  if (entry == nullptr) return nullptr;
  entry->destination = header.destination;
  entry->source = header.source;
  entry->identification = header.identification;
  entry->protocol = header.protocol;
  return entry;
}

std::optional<Packet> Ipv4ReassemblyTable::AddFragment(const Ipv4Header& header, Packet piece) {
  Ipv4ReceiveInfo& info = InfoOf(*piece);
  const uint64_t end = uint64_t{info.start} + info.length;
  if (info.length == 0 || end > Ipv4Header::kMaximumTotalLength - header.HeaderLength()) return std::nullopt;
  info.end = static_cast<uint32_t>(end);

  Entry* entry = FindOrCreate(header);
  if (entry == nullptr) return std::nullopt;

  const auto place = book_.PlaceOf(*entry, info.start);
  if (book_.CoveredByPrevious(place, info)) return std::nullopt;
  PacketBuffer& held = *piece;
  if (!book_.Fit(*entry, place, std::move(piece))) return std::nullopt;
  if (info.start == 0 && !entry->have_first) {
    entry->have_first = true;
    entry->first_header = header;
    MemoryMove(MutableBytes(entry->first_options).first(header.options.size()), header.options);
    entry->first_header.options = Bytes(entry->first_options).first(header.options.size());
    MemoryMove(entry->first_info, held.protocol_data);
  }
  if (!header.MoreFragments() && entry->total_length == 0) entry->total_length = info.end;

  if (entry->total_length != 0 && entry->current_length >= entry->total_length) return Join(*entry);
  book_.Bound(*entry);
  return std::nullopt;
}

std::optional<Packet> Ipv4ReassemblyTable::Join(Entry& entry) {
  const bool whole = entry.have_first && book_.Whole(entry);
  Box<Entry> owner = book_.Take(entry);
  if (!whole) return std::nullopt;

  Ipv4Header header = entry.first_header;
  header.total_length = static_cast<uint16_t>(header.HeaderLength() + entry.total_length);
  header.flags = 0;
  header.fragment_offset = 0;
  auto joined = book_.Join(entry, static_cast<uint32_t>(header.HeaderLength()), [&](MutableBytes space) {
    ByteWriter writer(space);
    return bool(header.Write(writer));
  });
  if (!joined) return std::nullopt;
  MemoryMove((*joined)->protocol_data, entry.first_info);
  Ipv4ReceiveInfo& info = InfoOf(**joined);
  info.start = 0;
  info.length = static_cast<uint32_t>(entry.total_length);
  info.end = info.length;
  return std::move(*joined);
}

void Ipv4ReassemblyTable::Tick() {
  book_.Tick([](Entry&) {});
}

void Ipv4ReassemblyTable::ClearReassemblyTable() { book_.Clear(); }

}  // namespace lumvo::network::ipv4
