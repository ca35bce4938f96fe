// The Internet checksum: the one's-complement sum of 16-bit words, over flat bytes, over a packet's views, and over
// the pseudo headers that UDP, TCP and ICMPv6 include.
#pragma once

#include "base/net/packet_buffer.h"

namespace lumvo::inline base {

// Sums are of words in the machine's order, which gives the same bytes as summing in network order. A checksum field
// is sent as the complement of the sum over the message with the field zero; a received message is whole when its sum
// is 0xFFFF.
uint16_t ChecksumBlock(Bytes data);
uint16_t CombineChecksums(uint16_t first, uint16_t second);
uint16_t ChecksumPacketBuffer(const PacketBuffer& packet);

// Addresses in network order, the length in host order.
uint16_t SumIpv6PseudoHeader(const EFI_IPv6_ADDRESS& source, const EFI_IPv6_ADDRESS& destination, uint8_t next_header,
                             uint32_t upper_layer_length);
// Addresses and length in host order, as the IPv4 layer holds them.
uint16_t SumIpv4PseudoHeader(uint32_t source, uint32_t destination, uint8_t protocol, uint16_t upper_layer_length);

// What goes into a checksum field for a sum; a checksum that comes out 0 is sent as 0xFFFF where 0 means none (UDP).
constexpr uint16_t ChecksumField(uint16_t sum) { return static_cast<uint16_t>(~sum); }

}  // namespace lumvo::inline base
