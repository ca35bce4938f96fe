// The bookkeeping that both IP layers' reassembly tables share: the datagrams that wait, oldest first and within the
// bounds, each with its pieces in order of their starts without overlaps, and the packet that the pieces make behind
// a rebuilt header. What keys a datagram, what its first piece leaves and how the header is rebuilt stay with each
// layer. All arithmetic on offsets is in 64 bits, so that no sum can wrap.
#pragma once

#include <optional>

#include "base/containers/list.h"
#include "base/memory/pool.h"
#include "base/net/packet_buffer.h"
#include "network/common/reassembly_limits.h"

namespace lumvo::network::common {

// A datagram that waits: its pieces, by their start, and how much of it has come. A layer's entry derives from it
// with its key and what the first piece leaves.
struct ReassemblyEntry : ListNode<> {
  ReassemblyEntry() = default;
  ReassemblyEntry(const ReassemblyEntry&) = delete;
  ReassemblyEntry& operator=(const ReassemblyEntry&) = delete;
  ~ReassemblyEntry() {
    while (PacketBuffer* piece = pieces.PopFront()) ReleasePacketBuffer(*piece);
  }

  uint64_t total_length = 0;  // 0 until the last piece is seen.
  uint64_t current_length = 0;
  uint64_t held_bytes = 0;
  uint32_t life = 0;
  List<PacketBuffer> pieces;  // By their start.
};

// Narrows a piece to [start, end) of its datagram. Info is the layer's receive information, which holds the piece's
// place in its datagram.
template <typename Info>
void ClipFragment(PacketBuffer& piece, uint32_t start, uint32_t end) {
  Info& info = Info::Of(piece);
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

// The table of one layer: Entry is its datagram, Info its receive information, and clip its ClipFragment.
template <typename Entry, typename Info, void (*clip)(PacketBuffer& piece, uint32_t start, uint32_t end)>
class ReassemblyBook {
 public:
  // Beyond these the oldest datagrams go, so that a flood of pieces cannot take the pool.
  static constexpr uint32_t kMaximumDatagrams = kReassemblyMaximumDatagrams;
  static constexpr uint64_t kMaximumHeldBytes = kReassemblyMaximumHeldBytes;

  // Where a newcomer lies among the held pieces: the first that starts after it, and the one before that.
  struct Place {
    PacketBuffer* previous;
    PacketBuffer* next;
  };

  ReassemblyBook() = default;
  ReassemblyBook(const ReassemblyBook&) = delete;
  ReassemblyBook& operator=(const ReassemblyBook&) = delete;
  ~ReassemblyBook() { Clear(); }

  Entry* Find(auto matches) const { return entries_.FindIf(matches); }

  // A new datagram, the newest, that waits life seconds; nothing when the pool is out.
  Entry* Create(uint32_t life) {
    auto made = MakeBox<Entry>();
    if (!made) return nullptr;
    Entry* entry = made->Release();
    entry->life = life;
    entries_.PushBack(*entry);
    ++datagram_count_;
    return entry;
  }

  void Free(Entry& entry) {
    held_bytes_ -= entry.held_bytes;
    --datagram_count_;
    entry.Unlink();
    Box<Entry>::Adopt(&entry).Reset();
  }

  // Drops the oldest datagrams while the table is over its bounds, the newest last.
  void Bound(Entry& newest) {
    while (datagram_count_ > kMaximumDatagrams || held_bytes_ > kMaximumHeldBytes) {
      Entry* oldest = entries_.First();
      if (oldest == &newest) oldest = entries_.After(*oldest);
      // A datagram whose pieces alone pass the bound, tiny ones in whole frames, goes too.
      if (oldest == nullptr) oldest = &newest;
      Free(*oldest);
    }
  }

  static Place PlaceOf(Entry& entry, uint32_t start) {
    PacketBuffer* next = entry.pieces.FindIf([&](PacketBuffer& held) { return Info::Of(held).start > start; });
    return {next != nullptr ? entry.pieces.Before(*next) : entry.pieces.Last(), next};
  }

  // Whether the piece before a newcomer already holds all of it.
  static bool CoveredByPrevious(const Place& place, const Info& info) {
    return place.previous != nullptr && Info::Of(*place.previous).end >= info.end;
  }

  // Fits a newcomer into its place: clipped to what the piece before leaves, the pieces that it wholly covers gone,
  // and clipped again to where the next one starts. False, with nothing held, when the next one holds all that was
  // left of it.
  bool Fit(Entry& entry, Place place, Packet piece) {
    Info& info = Info::Of(*piece);
    if (place.previous != nullptr && Info::Of(*place.previous).end > info.start) {
      clip(*piece, Info::Of(*place.previous).end, info.end);
    }
    PacketBuffer* next = place.next;
    while (next != nullptr && Info::Of(*next).end <= info.end) {
      PacketBuffer* covered = next;
      next = entry.pieces.After(*covered);
      entry.current_length -= Info::Of(*covered).length;
      Unhold(entry, PinnedBytesOf(*covered));
      entry.pieces.Remove(*covered);
      ReleasePacketBuffer(*covered);
    }
    if (next != nullptr && Info::Of(*next).start < info.end) {
      if (Info::Of(*next).start == info.start) return false;
      clip(*piece, info.start, Info::Of(*next).start);
    }
    entry.current_length += info.length;
    Hold(entry, PinnedBytesOf(*piece));
    entry.pieces.InsertBefore(next, *piece.Release());
    return true;
  }

  void Hold(Entry& entry, uint64_t bytes) {
    entry.held_bytes += bytes;
    held_bytes_ += bytes;
  }

  // Pieces that do not overlap and sum to the total, the last ending there, cover it whole.
  static bool Whole(const Entry& entry) {
    return entry.total_length != 0 && entry.current_length == entry.total_length &&
           Info::Of(*entry.pieces.Last()).end == entry.total_length;
  }

  // Takes a datagram out of the table, its pieces with it.
  Box<Entry> Take(Entry& entry) {
    entries_.Remove(entry);
    held_bytes_ -= entry.held_bytes;
    entry.held_bytes = 0;
    --datagram_count_;
    return Box<Entry>::Adopt(&entry);
  }

  // One packet that spans a header's block of header_size bytes, written by write_header, and then the pieces, which
  // it takes from the entry.
  static std::optional<Packet> Join(Entry& entry, uint32_t header_size, auto write_header) {
    auto list = MakeBox<PacketList>();
    if (!list) return std::nullopt;
    auto head = AllocatePacketBuffer(header_size);
    if (!head) return std::nullopt;
    const auto space = ReservePacketSpace(**head, header_size, PacketEnd::kTail);
    if (!space || !write_header(*space)) return std::nullopt;
    (*list)->Append(std::move(*head));
    while (PacketBuffer* piece = entry.pieces.PopFront()) (*list)->Append(Packet::Adopt(piece));
    auto joined = WrapPacketList(**list, ReleasePacketListAndHead, list->Get());
    if (!joined) return std::nullopt;
    Ignore(list->Release());
    return std::move(*joined);
  }

  // A second passed: datagrams that waited their life go, each shown to expired first.
  void Tick(auto expired) {
    for (Entry* entry = entries_.First(); entry != nullptr;) {
      Entry* next = entries_.After(*entry);
      if (entry->life != 0 && --entry->life == 0) {
        expired(*entry);
        Free(*entry);
      }
      entry = next;
    }
  }

  void Clear() {
    while (Entry* entry = entries_.First()) Free(*entry);
  }

  uint32_t DatagramCount() const { return datagram_count_; }
  uint64_t HeldBytes() const { return held_bytes_; }

 private:
  void Unhold(Entry& entry, uint64_t bytes) {
    entry.held_bytes -= bytes;
    held_bytes_ -= bytes;
  }

  List<Entry> entries_;  // Oldest first.
  uint32_t datagram_count_ = 0;
  uint64_t held_bytes_ = 0;
};

}  // namespace lumvo::network::common
