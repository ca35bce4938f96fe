// Sending a datagram: the interface, the next hop, the header, and pieces of the link's size. Pieces share the
// datagram's bytes, each with a block of its own for its header; they leave from the last to the first, so that the
// receiver learns the datagram's length from the first piece that arrives.
#include "base/net/address.h"
#include "network/ipv4/ipsec.h"
#include "network/ipv4/service.h"

namespace lumvo::network::ipv4 {
namespace {

constexpr uint16_t kMoreFragmentsField = 0x2000;
constexpr uint16_t kFragmentFlagsShift = 13;
constexpr uint16_t kFragmentOffsetMask = 0x1FFF;

constexpr uint32_t RoundUpToWord(size_t length) { return static_cast<uint32_t>((length + 3) & ~size_t{3}); }

// Writes the header in front of the packet; pieces after the first take only the options marked to be copied.
Result<void> PutIp4HeaderInFront(Bytes options, bool first_piece, const Ipv4Head& head, PacketBuffer& packet) {
  uint8_t copied[Ipv4Header::kMaximumSize - Ipv4Header::kMinimumSize];
  const Bytes piece_options = options.empty() ? Bytes() : TRY(CopyIp4OptionsForPiece(options, first_piece, copied));
  Ipv4Header header{
      .type_of_service = head.type_of_service,
      .identification = head.identification,
      .flags = static_cast<uint8_t>(head.fragment >> kFragmentFlagsShift),
      .fragment_offset = static_cast<uint16_t>(head.fragment & kFragmentOffsetMask),
      .time_to_live = head.time_to_live,
      .protocol = head.protocol,
      .source = head.source,
      .destination = head.destination,
      .options = piece_options,
  };
  const uint64_t total = header.HeaderLength() + uint64_t{packet.total_size};
  if (total > Ipv4Header::kMaximumTotalLength) return EFI_BAD_BUFFER_SIZE;
  header.total_length = static_cast<uint16_t>(total);
  const MutableBytes space =
      TRY(ReservePacketSpace(packet, static_cast<uint32_t>(header.HeaderLength()), PacketEnd::kHead));
  ByteWriter writer(space);
  TRY(header.Write(writer));
  packet.network_header = space.data();
  return {};
}

// Outbound IPsec sees the header as it will go, and what it changes there goes.
Result<void> PassOutboundIp4Ipsec(Ipv4ServiceRecord& service, Ipv4Head& head, Bytes& options, Packet& packet,
                                  Ipv4TransmitWrap* wrap) {
  Ipv4Header header{
      .type_of_service = head.type_of_service,
      .identification = head.identification,
      .flags = static_cast<uint8_t>(head.fragment >> kFragmentFlagsShift),
      .fragment_offset = static_cast<uint16_t>(head.fragment & kFragmentOffsetMask),
      .time_to_live = head.time_to_live,
      .protocol = head.protocol,
      .source = head.source,
      .destination = head.destination,
      .options = options,
  };
  TRY(RunIp4Ipsec(service, header, packet, EfiIPsecOutBound, wrap));
  head.type_of_service = header.type_of_service;
  head.identification = header.identification;
  head.fragment = static_cast<uint16_t>(uint16_t{header.flags} << kFragmentFlagsShift | header.fragment_offset);
  head.time_to_live = header.time_to_live;
  head.protocol = header.protocol;
  head.source = header.source;
  head.destination = header.destination;
  options = header.options;
  return {};
}

}  // namespace

constinit uint16_t ipv4_identification = 0;

void Ipv4ServiceRecord::DropSentIp4Packet(Ipv4ChildRecord* /*child*/, Packet /*packet*/, EFI_STATUS /*status*/,
                                          uint64_t /*flags*/, void* /*context*/) {}

Ipv4Interface* Ipv4ServiceRecord::ChooseInterface(uint32_t source, uint32_t destination) {
  Ipv4Interface* in_subnet = interfaces.FindIf([&](const Ipv4Interface& interface) {
    return interface.configured && interface.address != 0 && interface.HoldsInSubnet(destination);
  });
  if (in_subnet != nullptr) return in_subnet;
  if (source != 0) {
    Ipv4Interface* by_source = interfaces.FindIf(
        [&](const Ipv4Interface& interface) { return interface.configured && interface.address == source; });
    if (by_source != nullptr) return by_source;
  }
  Ipv4Interface* last = nullptr;
  for (Ipv4Interface& interface : interfaces) {
    if (!interface.configured) continue;
    if (interface.address != 0) return &interface;
    last = &interface;
  }
  return last;
}

std::optional<uint32_t> Ipv4ServiceRecord::ChooseNextHop(Ipv4ChildRecord* child, Ipv4Interface& interface,
                                                         uint32_t source, uint32_t destination, uint32_t gateway) {
  if (destination == kIpv4Broadcast || interface.IsBroadcast(destination)) return kIpv4Broadcast;
  if (IsIpv4Multicast(destination)) return destination;
  if (gateway != 0) return gateway;
  // A child's own table first, with the service's behind it when it is chained there; then the service's.
  if (child != nullptr && child->Routes() != nullptr) {
    if (const auto hop = child->Routes()->LookupIp4Route(destination, source, interface.mask, false)) return hop;
  }
  return default_routes->LookupIp4Route(destination, source, interface.mask, true);
}

Result<void> Ipv4ServiceRecord::SendIp4Packet(Ipv4ChildRecord* child, Packet packet, const Ipv4Head& given,
                                              Bytes options, uint32_t gateway, Ipv4FrameCallback callback,
                                              void* context, Ipv4TransmitWrap* wrap) {
  Ipv4Interface* interface = child != nullptr ? child->Interface() : ChooseInterface(given.source, given.destination);
  if (interface == nullptr) return EFI_NO_MAPPING;
  Ipv4Head head = given;
  if (child == nullptr && head.source == 0) head.source = interface->address;
  if (!head.raw) head.identification = ipv4_identification++;
  TRY(PassOutboundIp4Ipsec(*this, head, options, packet, wrap));
  const uint32_t options_length = RoundUpToWord(options.size());
  const uint32_t header_length = Ipv4Header::kMinimumSize + options_length;

  const auto next_hop = ChooseNextHop(child, *interface, head.source, head.destination, gateway);
  if (!next_hop) return EFI_NOT_FOUND;

  const uint64_t link_size = uint64_t{max_packet_size} + Ipv4Header::kMinimumSize;
  PacketBuffer* datagram = packet.Get();
  bool pieces_sent = false;
  const auto fail = [&](EFI_STATUS status) {
    if (pieces_sent) AbortIp4InterfaceFrames(*interface, status, FrameOfPacket, datagram);
    return status;
  };
  if (header_length + uint64_t{packet->total_size} > link_size) {
    if (head.raw) return EFI_BAD_BUFFER_SIZE;
    const uint32_t per_piece = (max_packet_size - options_length) & ~(Ipv4Header::kFragmentUnit - 1);
    const uint32_t size = packet->total_size;
    const uint32_t count = (size + per_piece - 1) / per_piece;
    for (uint32_t index = count - 1; index >= 1; --index) {
      const uint32_t offset = per_piece * index;
      const uint32_t length = std::min(per_piece, size - offset);
      auto piece = SlicePacketBuffer(*packet, offset, length, kHeadRoom);
      if (!piece) return fail(piece.error());
      Ipv4Head piece_head = head;
      piece_head.fragment =
          static_cast<uint16_t>((head.fragment & ~kFragmentOffsetMask) | (offset / Ipv4Header::kFragmentUnit));
      if (index != count - 1) piece_head.fragment |= kMoreFragmentsField;
      if (const auto written = PutIp4HeaderInFront(options, false, piece_head, **piece); !written) {
        return fail(written.error());
      }
      if (const auto sent = EmitIp4Frame(*interface, child, std::move(*piece), *next_hop, DropSentIp4Packet, datagram);
          !sent) {
        return fail(sent.error());
      }
      pieces_sent = true;
    }
    TrimPacketBuffer(*packet, size - per_piece, PacketEnd::kTail);
    head.fragment = static_cast<uint16_t>((head.fragment & ~kFragmentOffsetMask) | kMoreFragmentsField);
  }
  if (const auto written = PutIp4HeaderInFront(options, true, head, *packet); !written) return fail(written.error());
  if (const auto sent = EmitIp4Frame(*interface, child, std::move(packet), *next_hop, callback, context); !sent) {
    return fail(sent.error());
  }
  return {};
}

}  // namespace lumvo::network::ipv4
