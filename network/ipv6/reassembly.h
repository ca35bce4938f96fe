// The fragments of IPv6 datagrams that wait for the rest, bounded in number and in memory, and the datagram that
// they make once the last one is in: the first fragment's header and unfragmentable headers, rewritten for the whole,
// in front of every fragment's data.
#pragma once

#include <optional>

#include "base/containers/function_view.h"
#include "base/containers/vector.h"
#include "base/net/packet_buffer.h"
#include "network/common/reassembly_table.h"
#include "network/ipv6/receive_info.h"
#include "uefi/types.h"

namespace lumvo::network::ipv6 {

// What the input learnt of a fragment from its headers.
struct Ipv6FragmentInfo {
  EFI_IPv6_ADDRESS source{};
  EFI_IPv6_ADDRESS destination{};
  uint32_t identification = 0;
  uint32_t start = 0;  // Of its data in the datagram, in bytes.
  bool more = false;
  uint8_t next_header = 0;  // The fragment header's.
  // Of a first fragment: the IPv6 header and the unfragmentable headers as they came, and where in them the
  // next-header byte lies that names the fragment header.
  Bytes front;
  uint32_t former_header_position = 0;
};

// Narrows a piece to [start, end) of its datagram.
void ClipIp6Fragment(PacketBuffer& piece, uint32_t start, uint32_t end);

class Ipv6ReassemblyTable {
 public:
  // Seconds: a datagram that has not come whole by the 61st run of the timer goes.
  static constexpr uint32_t kLife = 61;
  // Beyond these the oldest datagrams go, so that a flood of fragments cannot take the pool.
  static constexpr uint32_t kMaximumDatagrams = common::kReassemblyMaximumDatagrams;
  static constexpr uint64_t kMaximumHeldBytes = common::kReassemblyMaximumHeldBytes;
  static constexpr uint32_t kMaximumPayload = 0xFFFF;
  static constexpr uint32_t kFragmentUnit = 8;

  // Takes a fragment: data is its data alone. Gives the whole datagram when this fragment completes it, header in
  // front with its payload length and next header rewritten. A first fragment also leaves the whole frame it came in
  // (first_frame), for the time-exceeded message. Empty fragments, a second first fragment, one at a start already
  // held, and datagrams that would pass 65535 bytes of payload are dropped.
  std::optional<Packet> AddFragment(const Ipv6FragmentInfo& info, Packet data, Packet first_frame);

  // A second passed. Datagrams that waited their life go; for those whose first fragment came, expired gets that
  // fragment's frame.
  void Tick(FunctionView<void(const PacketBuffer& first_frame)> expired);
  void CleanIp6ReassemblyTable();

  uint32_t DatagramCount() const { return book_.DatagramCount(); }
  uint64_t HeldBytes() const { return book_.HeldBytes(); }

 private:
  struct Ipv6ReassemblyEntry : common::ReassemblyEntry {
    EFI_IPv6_ADDRESS source;
    EFI_IPv6_ADDRESS destination;
    uint32_t identification;
    // Of the first fragment, once it came: its header and unfragmentable headers, rewritten to name what followed
    // the fragment header; its receive information; and its frame.
    Vector<uint8_t> front;
    uint8_t first_info[PacketBuffer::kProtocolDataSize];
    Packet first_frame;
  };

  Ipv6ReassemblyEntry* FindOrCreate(const Ipv6FragmentInfo& info);
  std::optional<Packet> Join(Ipv6ReassemblyEntry& entry);

  common::ReassemblyBook<Ipv6ReassemblyEntry, Ipv6ReceiveInfo, ClipIp6Fragment> book_;
};

}  // namespace lumvo::network::ipv6
