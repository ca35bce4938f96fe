// Receiving: every frame of the link passes the header checks once, is reassembled if it is a piece, and is then
// the layer's own (ICMP echo and redirects, IGMP) or goes to the children that accept it. A datagram keeps its header
// in front of its payload on the way, so that each child gets the header in the form it asked for.
#include "base/containers/vector.h"
#include "base/net/address.h"
#include "base/net/checksum.h"
#include "base/net/control_messages.h"
#include "base/net/layer_utilities.h"
#include "network/ipv4/ipsec.h"
#include "network/ipv4/service.h"

namespace lumvo::network::ipv4 {
namespace {

Ipv4CastKind CastIp4ToInterface(uint32_t address, const Ipv4Interface& interface) {
  if (interface.address != 0 && address == interface.address) return Ipv4CastKind::kLocalHost;
  if (interface.IsBroadcast(address)) return Ipv4CastKind::kSubnetBroadcast;
  return Ipv4CastKind::kNone;
}

// A message that is a datagram's whole payload, in one piece.
Result<Vector<uint8_t>> PayloadOf(const PacketBuffer& datagram, uint32_t header_length) {
  auto bytes = TRY(Vector<uint8_t>::OfSize(datagram.total_size - header_length));
  CopyPacketBytes(datagram, header_length, bytes.View());
  return bytes;
}

}  // namespace

void Ipv4ServiceRecord::TakeInIp4Frame(Ipv4ChildRecord* /*child*/, Packet packet, EFI_STATUS status,
                                       uint64_t link_flags, void* context) {
  auto& service = *static_cast<Ipv4ServiceRecord*>(context);
  if (service.state == Ipv4ServiceState::kBeingDestroyed) return;
  if (!EFI_ERROR(status) && packet) service.ReceiveDatagram(std::move(packet), link_flags);
  RunDeferredCalls();
  // One failed receive, even for lack of memory, must not end reception; only a cancel does.
  if (status != EFI_ABORTED && service.default_interface != nullptr) {
    Ignore(PostIp4FrameReceive(*service.default_interface));
  }
}

Ipv4CastKind Ipv4ServiceRecord::CastOf(const Ipv4Header& header) const {
  Ipv4CastKind kind = mnp_configuration.EnablePromiscuousReceive ? Ipv4CastKind::kPromiscuous : Ipv4CastKind::kNone;
  for (const Ipv4Interface& interface : interfaces) {
    if (!interface.configured || IsBroadcastCast(CastIp4ToInterface(header.source, interface))) continue;
    const Ipv4CastKind cast = CastIp4ToInterface(header.destination, interface);
    if (cast > kind) return cast;
  }
  if (header.destination == kIpv4Broadcast) {
    for (const Ipv4Interface& interface : interfaces) {
      if (interface.configured && interface.HoldsInSubnet(header.source) && !interface.IsBroadcast(header.source)) {
        return Ipv4CastKind::kLocalBroadcast;
      }
    }
  } else if (IsIpv4Multicast(header.destination) &&
             const_cast<Ipv4ServiceRecord*>(this)->FindIgmpGroup(header.destination) != nullptr) {
    return Ipv4CastKind::kMulticast;
  }
  return kind;
}

// The checks of a received datagram. Gives the whole datagram, its header in front, or nothing when it is dropped or
// held for reassembly.
std::optional<Packet> Ipv4ServiceRecord::PrepareIp4Packet(Packet packet, uint64_t link_flags, Ipv4Header& header) {
  uint8_t scratch[Ipv4Header::kMaximumSize];
  const uint32_t peek = std::min<uint32_t>(packet->total_size, sizeof(scratch));
  if (peek < Ipv4Header::kMinimumSize) return std::nullopt;
  const auto bytes = PeekPacketBytes(*packet, 0, peek, scratch);
  if (!bytes) return std::nullopt;
  ByteReader reader(*bytes);
  const auto parsed = Ipv4Header::Parse(reader);
  if (!parsed) return std::nullopt;
  header = *parsed;
  const auto header_length = static_cast<uint32_t>(header.HeaderLength());
  // Link padding goes; a datagram longer than its frame is cut.
  if (header.total_length < packet->total_size) {
    TrimPacketBuffer(*packet, packet->total_size - header.total_length, PacketEnd::kTail);
  }
  if (header.total_length != packet->total_size) return std::nullopt;
  if (header.checksum != 0 && ChecksumBlock(bytes->first(header_length)) != 0xFFFF) return std::nullopt;

  Ipv4ReceiveInfo& info = Ipv4ReceiveInfo::Of(*packet);
  info = {};
  info.link_flags = link_flags;
  info.cast = CastOf(header);
  info.header_length = static_cast<uint8_t>(header_length);
  info.start = header.FragmentOffsetInBytes();
  info.length = header.total_length - header_length;
  info.status = EFI_SUCCESS;
  const uint64_t end = uint64_t{info.start} + info.length;
  if (end >= 0x10000 || info.cast == Ipv4CastKind::kNone) return std::nullopt;
  if (!header.options.empty() && !IsValidIp4Options(header.options, Ipv4OptionsUse::kReceived)) return std::nullopt;
  info.end = static_cast<uint32_t>(end);
  if (!header.IsFragment()) return packet;

  if (header.DontFragment()) return std::nullopt;
  if (header.MoreFragments() && info.length % Ipv4Header::kFragmentUnit != 0) return std::nullopt;
  // The options view the frame's bytes, which the piece keeps; the table copies those of the first piece.
  uint8_t options[Ipv4Header::kMaximumSize - Ipv4Header::kMinimumSize];
  MemoryMove(MutableBytes(options).first(header.options.size()), header.options);
  header.options = Bytes(options).first(header.options.size());
  TrimPacketBuffer(*packet, header_length, PacketEnd::kHead);
  auto joined = reassembly.AddFragment(header, std::move(packet));
  if (!joined) return std::nullopt;
  // The joined datagram begins with its rewritten header and is no piece: it passes the checks again.
  const uint64_t flags = Ipv4ReceiveInfo::Of(**joined).link_flags;
  return PrepareIp4Packet(std::move(*joined), flags, header);
}

// Inbound IPsec takes the payload alone and may hand back another; the header goes in front again as IPsec left it.
// A tunnel's inner datagram passes the checks of its own.
std::optional<Packet> Ipv4ServiceRecord::PassInboundIp4Ipsec(Packet datagram, Ipv4Header& header) {
  if (!Ip4IpsecArrived()) return datagram;
  const uint32_t header_length = Ipv4ReceiveInfo::Of(*datagram).header_length;
  uint8_t options[Ipv4Header::kMaximumSize - Ipv4Header::kMinimumSize];
  MemoryMove(MutableBytes(options).first(header.options.size()), header.options);
  header.options = Bytes(options).first(header.options.size());
  TrimPacketBuffer(*datagram, header_length, PacketEnd::kHead);
  const auto rebuilt = RunIp4Ipsec(*this, header, datagram, EfiIPsecInBound, nullptr);
  if (!rebuilt) return std::nullopt;
  // Unchanged, the header's bytes are still there in front.
  if (!*rebuilt) {
    if (!ReservePacketSpace(*datagram, header_length, PacketEnd::kHead)) return std::nullopt;
    return datagram;
  }
  if (header.protocol == 0 && header.source == 0 && header.destination == 0) {
    const uint64_t link_flags = Ipv4ReceiveInfo::Of(*datagram).link_flags;
    return PrepareIp4Packet(std::move(datagram), link_flags, header);
  }
  Ipv4ReceiveInfo& passed = Ipv4ReceiveInfo::Of(*datagram);
  const uint64_t total = header.HeaderLength() + uint64_t{datagram->total_size};
  if (total > Ipv4Header::kMaximumTotalLength) return std::nullopt;
  header.total_length = static_cast<uint16_t>(total);
  const auto space = ReservePacketSpace(*datagram, static_cast<uint32_t>(header.HeaderLength()), PacketEnd::kHead);
  if (!space) return std::nullopt;
  ByteWriter writer(*space);
  if (!header.Write(writer)) return std::nullopt;
  passed.header_length = static_cast<uint8_t>(header.HeaderLength());
  passed.length = datagram->total_size - passed.header_length;
  passed.end = passed.start + passed.length;
  return datagram;
}

void Ipv4ServiceRecord::ReceiveDatagram(Packet packet, uint64_t link_flags) {
  Ipv4Header header;
  auto datagram = PrepareIp4Packet(std::move(packet), link_flags, header);
  if (!datagram) return;
  datagram = PassInboundIp4Ipsec(std::move(*datagram), header);
  if (!datagram) return;
  // The header's bytes, kept apart from the frame for the children.
  uint8_t header_bytes[Ipv4Header::kMaximumSize];
  const uint32_t header_length = Ipv4ReceiveInfo::Of(**datagram).header_length;
  CopyPacketBytes(**datagram, 0, MutableBytes(header_bytes).first(header_length));
  header.options = Bytes(header_bytes).subspan(Ipv4Header::kMinimumSize, header_length - Ipv4Header::kMinimumSize);
  switch (header.protocol) {
    case kIpProtocolIcmp: return HandleIcmp(header, std::move(*datagram));
    case kIpProtocolIgmp: return HandleIgmp(header, std::move(*datagram));
    default: return DistributeIp4Packet(header, std::move(*datagram), Bytes(header_bytes).first(header_length));
  }
}

Result<void> Ipv4ServiceRecord::SendEchoReply(const Ipv4Header& header, const PacketBuffer& request) {
  const uint32_t header_length = Ipv4ReceiveInfo::Of(const_cast<PacketBuffer&>(request)).header_length;
  const uint32_t size = request.total_size - header_length;
  Packet reply = TRY(AllocatePacketBuffer(kHeadRoom + size));
  TRY(ReservePacketSpace(*reply, kHeadRoom + size, PacketEnd::kTail));
  TrimPacketBuffer(*reply, kHeadRoom, PacketEnd::kHead);
  const MutableBytes message = reply->Views()[0].Data();
  CopyPacketBytes(request, header_length, message);
  constexpr size_t kChecksumOffset = 2;
  message[0] = kIcmp4EchoReply;
  message[kChecksumOffset] = 0;
  message[kChecksumOffset + 1] = 0;
  const uint16_t checksum = ChecksumField(ChecksumBlock(message));
  MemoryMove(message.subspan(kChecksumOffset, sizeof(checksum)), BytesOf(checksum));
  constexpr uint8_t kReplyTimeToLive = 64;
  const Ipv4Head head{.time_to_live = kReplyTimeToLive, .protocol = kIpProtocolIcmp, .destination = header.source};
  return SendIp4Packet(nullptr, std::move(reply), head, {}, 0, DropSentIp4Packet, nullptr);
}

void Ipv4ServiceRecord::HandleIcmp(const Ipv4Header& header, Packet datagram) {
  Ipv4ReceiveInfo& info = Ipv4ReceiveInfo::Of(*datagram);
  const auto bytes = PayloadOf(*datagram, info.header_length);
  if (!bytes) return;
  ByteReader reader(bytes->View());
  const auto message = Icmp4Message::Parse(reader);
  if (!message) return;
  switch (message->Class()) {
    case Icmp4Class::kInvalid: return;
    case Icmp4Class::kError:
      if (message->type == kIcmp4Redirect) {
        const Ipv4Header& quoted = *message->quoted;
        Ipv4Interface* interface = interfaces.FindIf(
            [&](const Ipv4Interface& candidate) { return candidate.configured && candidate.address == quoted.source; });
        if (interface == nullptr || !interface->HoldsInSubnet(message->Gateway())) return;
        for (Ipv4ChildRecord& child : interface->children) {
          if (child.Routes() == nullptr) continue;
          Ipv4RouteCacheEntry* cached = child.Routes()->FindIp4RouteCache(quoted.destination, quoted.source);
          if (cached != nullptr && cached->next_hop == header.source) cached->next_hop = message->Gateway();
        }
        return;
      }
      info.status = EFI_ICMP_ERROR;
      break;
    case Icmp4Class::kQuery:
      // A request for another host, seen only because the link is promiscuous, is not ours to answer.
      if (message->type == kIcmp4EchoRequest && info.cast != Ipv4CastKind::kPromiscuous) {
        Ignore(SendEchoReply(header, *datagram));
        return;
      }
      if (message->type == kIcmp4EchoRequest) break;
      break;
  }
  uint8_t header_bytes[Ipv4Header::kMaximumSize];
  CopyPacketBytes(*datagram, 0, MutableBytes(header_bytes).first(info.header_length));
  DistributeIp4Packet(header, std::move(datagram), Bytes(header_bytes).first(info.header_length));
}

void Ipv4ServiceRecord::HandleIgmp(const Ipv4Header& /*header*/, Packet datagram) {
  const auto bytes = PayloadOf(*datagram, Ipv4ReceiveInfo::Of(*datagram).header_length);
  if (!bytes) return;
  ByteReader reader(bytes->View());
  const auto message = IgmpMessage::Parse(reader);
  if (!message) return;
  if (message->type == kIgmpV1MembershipReport || message->type == kIgmpV2MembershipReport) {
    // Another member answered the query: ours is not needed.
    if (IgmpGroup* group = FindIgmpGroup(message->group); group != nullptr && group->delay != 0) {
      group->reported_by_us = false;
      group->delay = 0;
    }
    return;
  }
  if (message->type != kIgmpMembershipQuery) return;
  constexpr uint64_t kVersion1QuerierPresent = 400;
  constexpr uint8_t kVersion1ResponseTime = 100;
  constexpr uint64_t kTenthsPerSecond = 10;
  uint8_t response_time = message->max_response_time;
  if (message->IsVersion1Query()) {
    igmp_v1_querier_timer = kVersion1QuerierPresent;
    response_time = kVersion1ResponseTime;
  }
  const uint64_t seconds = std::max<uint64_t>(response_time / kTenthsPerSecond, 1);
  if (message->group == kAllSystemsGroup) return;
  for (IgmpGroup& group : igmp_groups) {
    if (group.address == kAllSystemsGroup || (message->group != 0 && message->group != group.address)) continue;
    if (group.delay == 0 || group.delay > seconds) group.delay = seconds;
  }
}

void Ipv4ServiceRecord::DistributeIp4Packet(const Ipv4Header& header, Packet datagram, Bytes /*header_bytes*/) {
  const Ipv4ReceiveInfo& info = Ipv4ReceiveInfo::Of(*datagram);
  // For an ICMP error, the protocol that the children know it by is that of the datagram it quotes.
  uint8_t quoted_protocol = header.protocol;
  const bool icmp_error = info.status == EFI_ICMP_ERROR;
  if (icmp_error) {
    constexpr uint32_t kQuotedProtocolOffset = Icmp4Message::kHeaderSize + 9;
    CopyPacketBytes(*datagram, info.header_length + kQuotedProtocolOffset, MutableBytesOf(quoted_protocol));
  }
  bool delivered = false;
  for (Ipv4Interface& interface : interfaces) {
    if (!interface.configured) continue;
    Ipv4CastKind cast = info.cast;
    if (cast != Ipv4CastKind::kMulticast && !IsBroadcastCast(cast)) {
      cast = interface.address == 0 ? Ipv4CastKind::kLocalHost : CastIp4ToInterface(header.destination, interface);
      if (cast == Ipv4CastKind::kNone) {
        if (!interface.promiscuous) continue;
        cast = Ipv4CastKind::kPromiscuous;
      }
    }
    for (Ipv4ChildRecord& child : interface.children) {
      if (!child.Accepts(header, quoted_protocol, cast, icmp_error)) continue;
      auto copy = SlicePacketBuffer(*datagram, 0, datagram->total_size, 0);
      if (!copy) continue;
      child.Enqueue(std::move(*copy));
      delivered = true;
    }
  }
  datagram.Reset();
  if (!delivered) return;
  for (Ipv4Interface& interface : interfaces) {
    if (!interface.configured) continue;
    for (Ipv4ChildRecord& child : interface.children) Ignore(child.HandOverIp4Packets());
  }
}

}  // namespace lumvo::network::ipv4
