// The pieces of fragmented datagrams that wait for the rest, bounded in number and in memory, and the datagram that
// they make once the last one is in, with its header written anew.
#pragma once

#include <optional>

#include "base/net/ip_headers.h"
#include "network/common/reassembly_limits.h"
#include "network/ipv4/receive_info.h"

namespace lumvo::network::ipv4 {

class Ipv4ReassemblyTable {
 public:
  // Seconds that an incomplete datagram waits.
  static constexpr uint32_t kLife = 120;
  // Beyond these the oldest datagrams go, so that a flood of pieces cannot take the pool.
  static constexpr uint32_t kMaximumDatagrams = common::kReassemblyMaximumDatagrams;
  static constexpr uint64_t kMaximumHeldBytes = common::kReassemblyMaximumHeldBytes;

  Ipv4ReassemblyTable() = default;
  Ipv4ReassemblyTable(const Ipv4ReassemblyTable&) = delete;
  Ipv4ReassemblyTable& operator=(const Ipv4ReassemblyTable&) = delete;
  ~Ipv4ReassemblyTable() { ClearReassemblyTable(); }

  // Takes a piece: its payload, without the header, whose receive information says where it lies, and the header it
  // came with. Gives the whole datagram when this piece completes it: a packet that begins with the first piece's
  // header, rewritten for the whole (its length, no fragment fields, the checksum), and carries the first piece's
  // receive information. An empty piece, one inside what is held, and a datagram that would pass 65535 bytes are
  // dropped.
  std::optional<Packet> AddFragment(const Ipv4Header& header, Packet piece);

  // A second passed: datagrams that waited their life go.
  void Tick();
  void ClearReassemblyTable();

  uint32_t DatagramCount() const { return datagram_count_; }
  uint64_t HeldBytes() const { return held_bytes_; }

 private:
  struct Entry;

  Entry* FindOrCreate(const Ipv4Header& header);
  void Free(Entry& entry);
  // Drops the oldest datagrams while the table is over its bounds, the newest last.
  void Bound(Entry& newest);
  std::optional<Packet> Join(Entry& entry);

  List<Entry> entries_;  // Oldest first.
  uint32_t datagram_count_ = 0;
  uint64_t held_bytes_ = 0;
};

}  // namespace lumvo::network::ipv4
