// What the IPv6 layer notes about a received packet, in the packet's protocol data, from the link to the children.
#pragma once

#include "base/net/packet_buffer.h"

namespace lumvo::network::ipv6 {

// How the destination addresses this host.
enum class Ipv6CastKind : uint8_t { kNone, kPromiscuous, kUnicast, kMulticast };

// The managed network's flags of the frame that carried it.
enum Ipv6LinkFlag : uint64_t {
  kIpv6LinkBroadcast = 1 << 0,
  kIpv6LinkMulticast = 1 << 1,
  kIpv6LinkPromiscuous = 1 << 2,
  // The frame came from the NIC's own hardware address: our own, looped back.
  kIpv6LinkFromOwnAddress = 1 << 3,
};

struct Ipv6ReceiveInfo {
  static Ipv6ReceiveInfo& Of(PacketBuffer& packet) { return packet.ProtocolData<Ipv6ReceiveInfo>(); }
  static const Ipv6ReceiveInfo& Of(const PacketBuffer& packet) {
    return const_cast<PacketBuffer&>(packet).ProtocolData<Ipv6ReceiveInfo>();
  }

  uint64_t link_flags;
  Ipv6CastKind cast;
  // The protocol found behind the extension headers, which the children filter by.
  uint8_t last_header;
  // A datagram keeps its header and extension headers in front of its payload until a child takes it.
  uint32_t header_length;
  // A fragment's data in its datagram, in bytes: [start, end).
  uint32_t start;
  uint32_t end;
  uint32_t length;
  // Seconds left in a child's queue; 0 for ever.
  uint32_t life;
  EFI_STATUS status;  // Delivered with it: EFI_SUCCESS, or EFI_ICMP_ERROR for an ICMPv6 error.
};

}  // namespace lumvo::network::ipv6
