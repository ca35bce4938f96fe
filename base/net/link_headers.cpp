// Parsing and writing the Ethernet header, its 802.1Q tag and ARP packets.
#include "base/net/link_headers.h"

namespace lumvo::inline base {
namespace {

constexpr uint32_t kPriorityShift = 13;
constexpr uint16_t kDropEligible = 0x1000;
constexpr uint8_t kIpv4AddressSize = 4;

struct [[gnu::packed]] EthernetWireHeader {
  EthernetAddress destination;
  EthernetAddress source;
  uint16_t ether_type;
};
static_assert(sizeof(EthernetWireHeader) == EthernetHeader::kSize);

// The tag's control word and the EtherType that it hides.
struct [[gnu::packed]] VlanWireTag {
  uint16_t control;
  uint16_t ether_type;
};
static_assert(sizeof(VlanWireTag) == VlanTag::kSize);

struct [[gnu::packed]] ArpWirePacket {
  uint16_t hardware_type;
  uint16_t protocol_type;
  uint8_t hardware_length;
  uint8_t protocol_length;
  uint16_t operation;
  EthernetAddress sender_hardware;
  uint32_t sender_protocol;
  EthernetAddress target_hardware;
  uint32_t target_protocol;
};
static_assert(sizeof(ArpWirePacket) == ArpPacket::kSize);

bool IsArpOperation(uint16_t operation) { return operation == ArpPacket::kRequest || operation == ArpPacket::kReply; }

}  // namespace

Result<EthernetHeader> EthernetHeader::Parse(ByteReader& reader) {
  const auto wire = TRY(reader.Peek<EthernetWireHeader>());
  EthernetHeader header{
      .destination = wire.destination,
      .source = wire.source,
      .ether_type = std::byteswap(wire.ether_type),
  };
  if (header.ether_type != kEtherTypeVlan) {
    TRY(reader.Skip(kSize));
    return header;
  }
  const Bytes tagged = TRY(reader.Take(kTaggedSize));
  const auto tag = Load<VlanWireTag>(tagged, kSize);
  const uint16_t control = std::byteswap(tag.control);
  header.vlan = VlanTag{
      .priority = static_cast<uint8_t>(control >> kPriorityShift),
      .drop_eligible = (control & kDropEligible) != 0,
      .vlan_id = static_cast<uint16_t>(control & VlanTag::kMaximumVlanId),
  };
  header.ether_type = std::byteswap(tag.ether_type);
  return header;
}

Result<void> EthernetHeader::Write(ByteWriter& writer) const {
  if (!vlan) {
    writer.Write(EthernetWireHeader{destination, source, std::byteswap(ether_type)});
    return {};
  }
  if (vlan->priority > VlanTag::kMaximumPriority || vlan->vlan_id > VlanTag::kMaximumVlanId) {
    return EFI_INVALID_PARAMETER;
  }
  const auto control = static_cast<uint16_t>(vlan->priority << kPriorityShift |
                                             (vlan->drop_eligible ? kDropEligible : 0) | vlan->vlan_id);
  writer.Write(EthernetWireHeader{destination, source, std::byteswap(uint16_t{kEtherTypeVlan})})
      .Write(VlanWireTag{std::byteswap(control), std::byteswap(ether_type)});
  return {};
}

Result<ArpPacket> ArpPacket::Parse(ByteReader& reader) {
  const auto wire = TRY(reader.Peek<ArpWirePacket>());
  const uint16_t operation = std::byteswap(wire.operation);
  if (std::byteswap(wire.hardware_type) != kHardwareEthernet || std::byteswap(wire.protocol_type) != kEtherTypeIpv4 ||
      wire.hardware_length != sizeof(EthernetAddress) || wire.protocol_length != kIpv4AddressSize ||
      !IsArpOperation(operation)) {
    return EFI_INVALID_PARAMETER;
  }
  TRY(reader.Skip(kSize));
  return ArpPacket{
      .operation = operation,
      .sender_hardware = wire.sender_hardware,
      .sender_protocol = std::byteswap(wire.sender_protocol),
      .target_hardware = wire.target_hardware,
      .target_protocol = std::byteswap(wire.target_protocol),
  };
}

Result<void> ArpPacket::Write(ByteWriter& writer) const {
  if (!IsArpOperation(operation)) return EFI_INVALID_PARAMETER;
  writer.Write(ArpWirePacket{
      .hardware_type = std::byteswap(kHardwareEthernet),
      .protocol_type = std::byteswap(uint16_t{kEtherTypeIpv4}),
      .hardware_length = sizeof(EthernetAddress),
      .protocol_length = kIpv4AddressSize,
      .operation = std::byteswap(operation),
      .sender_hardware = sender_hardware,
      .sender_protocol = std::byteswap(sender_protocol),
      .target_hardware = target_hardware,
      .target_protocol = std::byteswap(target_protocol),
  });
  return {};
}

}  // namespace lumvo::inline base
