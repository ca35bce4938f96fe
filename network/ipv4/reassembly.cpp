// Reassembly. Pieces are kept in order of their offsets without overlaps: a newcomer is clipped to what is missing,
// and pieces that it wholly covers go. All arithmetic on offsets is in 64 bits, so that no sum can wrap.
#include "network/ipv4/reassembly.h"

#include <algorithm>

#include "base/memory/pool.h"

namespace lumvo::network::ipv4 {

// Gathers the fragments of each IPv4 datagram in an Entry until they cover it without gaps, then
// joins them behind a new header. AddFragment finds or makes the Entry, clips and inserts the
// newcomer, and passes a complete datagram to Join; otherwise Bound evicts from the oldest end.
// Tick drops entries whose life has run out. The table's two counters sum up its entries, so
// whoever unlinks an entry must also settle them, through Free or as Join does by hand.
struct Ipv4ReassemblyTable::Entry : ListNode<> {
  ~Entry() {
    while (PacketBuffer* piece = pieces.PopFront()) ReleasePacketBuffer(*piece);
  }

  uint32_t destination;
  uint32_t source;
  uint16_t identification;
  uint8_t protocol;
  // Payload bytes only, without the header. 0 can mean unknown because AddFragment refuses empty
  // pieces, so a real end is at least 1.
  uint64_t total_length = 0;  // 0 until the last piece is seen.
  uint64_t current_length = 0;
  // This entry's share of the table's held_bytes_, counted by PinnedBytesOf and not by payload
  // length.
  uint64_t held_bytes = 0;
  // Counts down in Tick; later pieces do not renew it.
  uint32_t life = kLife;
  List<PacketBuffer> pieces;  // By their start.
  // Of the piece at offset 0, once it came.
  bool have_first = false;
  // Its options point into first_options, so a copy of it is good only while the entry lives.
  Ipv4Header first_header;
  uint8_t first_options[Ipv4Header::kMaximumSize - Ipv4Header::kMinimumSize];
  uint8_t first_info[PacketBuffer::kProtocolDataSize];
};

namespace {

Ipv4ReceiveInfo& InfoOf(PacketBuffer& piece) { return Ipv4ReceiveInfo::Of(piece); }

// Narrows a piece to [start, end) of its datagram.
void ClipIp4Fragment(PacketBuffer& piece, uint32_t start, uint32_t end) {
  Ipv4ReceiveInfo& info = InfoOf(piece);
  if (info.start < start) {
    // The amount comes from the old start, so the trim precedes the update: [1000, 2480) clipped
    // to start at 1480 loses 480 bytes and keeps 1000.
    TrimPacketBuffer(piece, start - info.start, PacketEnd::kHead);
    info.start = start;
  }
  if (info.end > end) {
    TrimPacketBuffer(piece, info.end - end, PacketEnd::kTail);
    info.end = end;
  }
  info.length = info.end - info.start;
}

}  // namespace

Ipv4ReassemblyTable::Entry* Ipv4ReassemblyTable::FindOrCreate(const Ipv4Header& header) {
  Entry* entry = entries_.FindIf([&](const Entry& held) {
    return held.destination == header.destination && held.source == header.source &&
           held.identification == header.identification && held.protocol == header.protocol;
  });
  if (entry != nullptr) return entry;
  auto made = MakeBox<Entry>();
  if (!made) return nullptr;
  entry = made->Release();
  entry->destination = header.destination;
  entry->source = header.source;
  entry->identification = header.identification;
  entry->protocol = header.protocol;
  // Adding at the back keeps the list oldest first, as Bound relies on.
  entries_.PushBack(*entry);
  ++datagram_count_;
  return entry;
}

void Ipv4ReassemblyTable::Free(Entry& entry) {
  // The caller has already taken the entry off entries_; its share is read here before it is
  // destroyed.
  held_bytes_ -= entry.held_bytes;
  --datagram_count_;
  Box<Entry>::Adopt(&entry).Reset();
}

void Ipv4ReassemblyTable::Bound(Entry& newest) {
  while (datagram_count_ > kMaximumDatagrams || held_bytes_ > kMaximumHeldBytes) {
    Entry* oldest = entries_.First();
    // The newest is passed over while another datagram can go instead.
    if (oldest == &newest) oldest = entries_.After(*oldest);
    // A datagram whose pieces alone pass the bound, tiny ones in whole frames, goes too.
    if (oldest == nullptr) oldest = &newest;
    entries_.Remove(*oldest);
    Free(*oldest);
  }
}

std::optional<Packet> Ipv4ReassemblyTable::AddFragment(const Ipv4Header& header, Packet piece) {
  Ipv4ReceiveInfo& info = InfoOf(*piece);
  const uint64_t end = uint64_t{info.start} + info.length;
  // The limit leaves room for this piece's header: with 20 bytes, the payload may end at 65515 at
  // most. The check precedes FindOrCreate, so a refused piece leaves no empty entry.
  if (info.length == 0 || end > Ipv4Header::kMaximumTotalLength - header.HeaderLength()) return std::nullopt;
  info.end = static_cast<uint32_t>(end);

  Entry* entry = FindOrCreate(header);
  if (entry == nullptr) return std::nullopt;

  // The first held piece that starts after the new one, and the one before it.
  PacketBuffer* next = entry->pieces.FindIf([&](PacketBuffer& held) { return InfoOf(held).start > info.start; });
  // The one before starts at or before the newcomer, so an exact duplicate meets it and is dropped
  // below.
  PacketBuffer* previous = next != nullptr ? entry->pieces.Before(*next) : entry->pieces.Last();
  if (previous != nullptr && InfoOf(*previous).end > info.start) {
    if (InfoOf(*previous).end >= info.end) return std::nullopt;
    // This moves info.start as well, since info refers to the piece's own protocol data.
    ClipIp4Fragment(*piece, InfoOf(*previous).end, info.end);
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
  if (next != nullptr && InfoOf(*next).start < info.end) {
    // Equal starts arise only from the clip above: with [0, 800) and [800, 1600) held, [400, 1200)
    // shrinks to [800, 1200) and brings nothing new.
    if (InfoOf(*next).start == info.start) return std::nullopt;
    ClipIp4Fragment(*piece, info.start, InfoOf(*next).start);
  }

  entry->current_length += info.length;
  // A later piece from 0 was clipped past the held one, so the header that came first stays.
  if (info.start == 0 && !entry->have_first) {
    entry->have_first = true;
    entry->first_header = header;
    MemoryMove(MutableBytes(entry->first_options).first(header.options.size()), header.options);
    entry->first_header.options = Bytes(entry->first_options).first(header.options.size());
    MemoryMove(entry->first_info, piece->protocol_data);
  }
  // With start 2960 and 1040 bytes, the last piece sets the total to 4000. Once set, it stands.
  if (!header.MoreFragments() && entry->total_length == 0) entry->total_length = info.end;
  const uint64_t cost = common::PinnedBytesOf(*piece);
  entry->held_bytes += cost;
  held_bytes_ += cost;
  entry->pieces.InsertBefore(next, *piece.Release());

  // More than the total also goes to Join, which drops such a datagram at once instead of leaving
  // it to time out.
  if (entry->total_length != 0 && entry->current_length >= entry->total_length) return Join(*entry);
  // This may free the entry, so nothing may touch it afterwards.
  Bound(*entry);
  return std::nullopt;
}

std::optional<Packet> Ipv4ReassemblyTable::Join(Entry& entry) {
  // Pieces that do not overlap and sum to the total, the last ending there, cover it whole.
  const bool whole = entry.have_first && entry.current_length == entry.total_length &&
                     InfoOf(*entry.pieces.Last()).end == entry.total_length;
  // Unlinking and settling the counters come first, so that each early return below just lets
  // owner free the entry with the pieces it still has.
  entries_.Remove(entry);
  held_bytes_ -= entry.held_bytes;
  entry.held_bytes = 0;
  --datagram_count_;
  Box<Entry> owner = Box<Entry>::Adopt(&entry);
  if (!whole) return std::nullopt;

  Ipv4Header header = entry.first_header;
  header.total_length = static_cast<uint16_t>(header.HeaderLength() + entry.total_length);
  header.flags = 0;
  header.fragment_offset = 0;
  auto head = AllocatePacketBuffer(static_cast<uint32_t>(header.HeaderLength()));
  if (!head) return std::nullopt;
  const auto space = ReservePacketSpace(**head, static_cast<uint32_t>(header.HeaderLength()), PacketEnd::kTail);
  if (!space) return std::nullopt;
  ByteWriter writer(*space);
  if (!header.Write(writer)) return std::nullopt;

  auto list = MakeBox<PacketList>();
  if (!list) return std::nullopt;
  (*list)->Append(std::move(*head));
  while (PacketBuffer* piece = entry.pieces.PopFront()) (*list)->Append(Packet::Adopt(piece));
  auto joined = WrapPacketList(**list, ReleasePacketListAndHead, list->Get());
  if (!joined) return std::nullopt;
  // The joined packet now frees the list through its callback; the box must let go, or the list
  // would be freed twice.
  Ignore(list->Release());
  // The copy brings the first piece's range too, so the range is set after it.
  MemoryMove((*joined)->protocol_data, entry.first_info);
  Ipv4ReceiveInfo& info = InfoOf(**joined);
  info.start = 0;
  info.length = static_cast<uint32_t>(entry.total_length);
  info.end = info.length;
  return std::move(*joined);
}

void Ipv4ReassemblyTable::Tick() {
  for (Entry* entry = entries_.First(); entry != nullptr;) {
    // Read before the entry may be freed.
    Entry* next = entries_.After(*entry);
    if (--entry->life == 0) {
      entries_.Remove(*entry);
      Free(*entry);
    }
    entry = next;
  }
}

void Ipv4ReassemblyTable::ClearReassemblyTable() {
  while (Entry* entry = entries_.PopFront()) Free(*entry);
}

}  // namespace lumvo::network::ipv4
