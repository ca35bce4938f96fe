// The pieces of fragmented datagrams that wait for the rest, bounded in number and in memory, and the datagram that
// they make once the last one is in, with its header written anew.
#pragma once

#include <optional>

#include "base/net/ip_headers.h"
#include "network/common/reassembly_table.h"
#include "network/ipv4/receive_info.h"

namespace lumvo::network::ipv4 {

// Narrows a piece to [start, end) of its datagram.
void ClipIp4Fragment(PacketBuffer& piece, uint32_t start, uint32_t end);

class Ipv4ReassemblyTable {
 public:
  // Seconds that an incomplete datagram waits.
  static constexpr uint32_t kLife = 120;
  // Beyond these the oldest datagrams go, so that a flood of pieces cannot take the pool.
  static constexpr uint32_t kMaximumDatagrams = common::kReassemblyMaximumDatagrams;
  static constexpr uint64_t kMaximumHeldBytes = common::kReassemblyMaximumHeldBytes;

  // Takes a piece: its payload, without the header, whose receive information says where it lies, and the header it
  // came with. Gives the whole datagram when this piece completes it: a packet that begins with the first piece's
  // header, rewritten for the whole (its length, no fragment fields, the checksum), and carries the first piece's
  // receive information. An empty piece, one inside what is held, and a datagram that would pass 65535 bytes are
  // dropped.
  std::optional<Packet> AddFragment(const Ipv4Header& header, Packet piece);

  // A second passed: datagrams that waited their life go.
  void Tick();
  void ClearReassemblyTable();

  uint32_t DatagramCount() const { return book_.DatagramCount(); }
  uint64_t HeldBytes() const { return book_.HeldBytes(); }

 private:
  struct Entry : common::ReassemblyEntry {
    uint32_t destination;
    uint32_t source;
    uint16_t identification;
    uint8_t protocol;
    // Of the piece at offset 0, once it came.
    bool have_first = false;
    Ipv4Header first_header;
    uint8_t first_options[Ipv4Header::kMaximumSize - Ipv4Header::kMinimumSize];
    uint8_t first_info[PacketBuffer::kProtocolDataSize];
  };

  Entry* FindOrCreate(const Ipv4Header& header);
  std::optional<Packet> Join(Entry& entry);

  common::ReassemblyBook<Entry, Ipv4ReceiveInfo, ClipIp4Fragment> book_;
};

}  // namespace lumvo::network::ipv4
