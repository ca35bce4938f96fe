// What the IPv4 layer notes about a received packet, in the packet's protocol data, from the link to the children.
#pragma once

#include "base/net/packet_buffer.h"

namespace lumvo::network::ipv4 {

// How a datagram's destination addresses this host, as an interface sees it. From kLocalBroadcast on it is a
// broadcast.
enum class Ipv4CastKind : uint8_t {
  kNone,
  kPromiscuous,
  kLocalHost,
  kMulticast,
  kLocalBroadcast,
  kSubnetBroadcast,
  kNetworkBroadcast,
};
constexpr bool IsBroadcastCast(Ipv4CastKind kind) { return kind >= Ipv4CastKind::kLocalBroadcast; }

// The managed network's flags of the frame that carried it.
enum Ipv4LinkFlag : uint64_t {
  kIpv4LinkBroadcast = 1 << 0,
  kIpv4LinkMulticast = 1 << 1,
  kIpv4LinkPromiscuous = 1 << 2,
};

struct Ipv4ReceiveInfo {
  static Ipv4ReceiveInfo& Of(PacketBuffer& packet) { return packet.ProtocolData<Ipv4ReceiveInfo>(); }

  uint64_t link_flags;
  Ipv4CastKind cast;
  // A datagram keeps its header in front of its payload until a child takes it; pieces have theirs trimmed.
  uint8_t header_length;
  // The payload's place in its datagram, in bytes: [start, end).
  uint32_t start;
  uint32_t end;
  uint32_t length;
  // Seconds left in a child's queue; 0 for ever.
  uint32_t life;
  EFI_STATUS status;  // Delivered with it: EFI_SUCCESS, or EFI_ICMP_ERROR for an ICMP error.
};

}  // namespace lumvo::network::ipv4
