// The link layer's headers as records: the Ethernet header with its optional 802.1Q tag, and ARP for IPv4 over
// Ethernet. Parsed once from the wire, checked, with fields in host order, and written back from them.
#pragma once

#include <array>
#include <optional>

#include "base/memory/byte_reader.h"
#include "base/memory/byte_writer.h"

namespace lumvo::inline base {

using EthernetAddress = std::array<uint8_t, 6>;

// The EtherType values that the network layers tell apart.
enum EtherType : uint16_t {
  kEtherTypeIpv4 = 0x0800,
  kEtherTypeArp = 0x0806,
  kEtherTypeVlan = 0x8100,
  kEtherTypeIpv6 = 0x86DD,
};

// The 802.1Q tag between the source address and the EtherType of the payload.
struct VlanTag {
  static constexpr size_t kSize = 4;
  static constexpr uint16_t kMaximumVlanId = 0x0FFF;
  static constexpr uint8_t kMaximumPriority = 7;

  uint8_t priority = 0;  // Three bits.
  bool drop_eligible = false;
  uint16_t vlan_id = 0;  // Twelve bits; 0 tags the priority alone.
};

struct EthernetHeader {
  static constexpr size_t kSize = 14;
  static constexpr size_t kTaggedSize = kSize + VlanTag::kSize;

  // The header, and the tag when the first EtherType says that one follows; the reader's failure when it holds less.
  // Whether the EtherType is one that the receiver takes is the receiver's to judge.
  static Result<EthernetHeader> Parse(ByteReader& reader);

  // Writes HeaderLength() bytes. EFI_INVALID_PARAMETER for a tag whose fields do not fit their bits.
  Result<void> Write(ByteWriter& writer) const;

  size_t HeaderLength() const { return vlan ? kTaggedSize : kSize; }
  bool IsBroadcast() const { return destination == EthernetAddress{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; }
  bool IsMulticast() const { return (destination[0] & 1) != 0; }  // Broadcast included, as the group bit says.

  EthernetAddress destination{};
  EthernetAddress source{};
  std::optional<VlanTag> vlan;
  uint16_t ether_type = 0;  // The payload's, behind the tag when there is one.
};

// An ARP packet for IPv4 addresses over Ethernet, the only pairing that the core resolves.
struct ArpPacket {
  static constexpr size_t kSize = 28;
  static constexpr uint16_t kHardwareEthernet = 1;
  enum Operation : uint16_t { kRequest = 1, kReply = 2 };

  // EFI_INVALID_PARAMETER for another hardware or protocol type or address length, or an operation other than a
  // request or a reply; the reader's failure when it holds less than the packet. Bytes behind it (padding of a short
  // frame) stay unread.
  static Result<ArpPacket> Parse(ByteReader& reader);

  // Writes kSize bytes; EFI_INVALID_PARAMETER for an operation other than a request or a reply.
  Result<void> Write(ByteWriter& writer) const;

  uint16_t operation = kRequest;
  EthernetAddress sender_hardware{};
  uint32_t sender_protocol = 0;  // Host order.
  EthernetAddress target_hardware{};
  uint32_t target_protocol = 0;
};

}  // namespace lumvo::inline base
