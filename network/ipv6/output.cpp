// Sending a datagram: the interface and source, the upper-layer checksum, the next hop, and fragments of the link's
// size. Fragments share the datagram's bytes, each with a block of its own for its headers. Every frame that
// EmitIp6Frame accepts ends in exactly one callback; completions arrive at TPL_NOTIFY and only queue their work.
#include "base/net/address.h"
#include "base/net/checksum.h"
#include "base/net/layer_utilities.h"
#include "base/services/protocol.h"
#include "network/common/link_send_token.h"
#include "network/ipv6/child.h"
#include "network/ipv6/ipsec.h"
#include "network/ipv6/service.h"

namespace lumvo::network::ipv6 {
namespace {

constexpr uint32_t kFragmentHeaderSize = 8;
constexpr uint16_t kMoreFragments = 1;
constexpr uint32_t kFragmentUnit = 8;
constexpr uint32_t kMaximumPayload = 0xFFFF;
constexpr uint32_t kUdpChecksumOffset = 6;
constexpr uint32_t kTcpChecksumOffset = 16;
constexpr uint32_t kIcmpChecksumOffset = 2;
constexpr uint8_t kMulticastScopeMask = 0x0F;
constexpr uint8_t kLinkScope = 2;

void DisposeIp6LinkSendToken(Ipv6LinkSendToken* token) { Box<Ipv6LinkSendToken>::Adopt(token).Reset(); }

void FinishIp6FrameSend(void* token) {
  auto* frame = static_cast<Ipv6LinkSendToken*>(token);
  Ipv6ServiceRecord::CompleteIp6Frame(*frame, frame->token.Status);
}

void QueueIp6FrameSent(EFI_EVENT /*event*/, void* token) { QueueDeferredCall(FinishIp6FrameSend, token); }

Result<Ipv6LinkSendToken*> MakeSendToken(Ipv6InterfaceRecord& interface, Ipv6ChildRecord* child, Packet packet,
                                         Ipv6FrameCallback callback, void* context) {
  return common::MakeLinkSendToken<Ipv6LinkSendToken>(interface, child, std::move(packet), callback, context,
                                                      interface.service->snp_mode.CurrentAddress, kIpv6EtherType,
                                                      QueueIp6FrameSent);
}

Result<void> TransmitFrame(Ipv6InterfaceRecord& interface, Ipv6LinkSendToken& token) {
  interface.sent_frames.PushBack(token);
  EFI_MANAGED_NETWORK_PROTOCOL* mnp = interface.service->mnp;
  const EFI_STATUS status = mnp->Transmit(mnp, &token.token);
  if (EFI_ERROR(status)) {
    token.Unlink();
    return status;
  }
  return {};
}

uint8_t ScopeOf(const EFI_IPv6_ADDRESS& address) {
  constexpr uint8_t kGlobalScope = 14;
  if (IsIpv6Multicast(address)) return address.Addr[1] & kMulticastScopeMask;
  return IsIpv6AddressLinkLocal(address) ? kLinkScope : kGlobalScope;
}

// Writes a checksum field where it lies in the packet, across views if it must. Sums are in the machine's order,
// which is the wire's once stored as they lie in memory.
void StoreField(PacketBuffer& packet, uint32_t offset, uint16_t value) {
  const Bytes bytes = BytesOf(value);
  for (uint32_t index = 0; index < bytes.size(); ++index) {
    if (const auto location = LocatePacketByte(packet, offset + index)) *location->byte = bytes[index];
  }
}

uint16_t ReadField(const PacketBuffer& packet, uint32_t offset) {
  uint8_t bytes[2] = {};
  CopyPacketBytes(packet, offset, bytes);
  return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The fragment header: the next header behind it, the offset field, and the identification in the machine's order,
// as the rest of the layer writes it.
void WriteFragmentHeader(MutableBytes into, uint8_t next_header, uint16_t offset_field) {
  into[0] = next_header;
  into[1] = 0;
  into[2] = static_cast<uint8_t>(offset_field >> 8);
  into[3] = static_cast<uint8_t>(offset_field);
  MemoryMove(into.subspan(4, 4), BytesOf(ipv6_identification));
}

// The header, the unfragmentable headers and, where one goes, a fragment header, in front of the packet.
struct FrontParts {
  const Ipv6Head& head;
  Bytes unfragmentable;
  std::optional<uint16_t> fragment_field;
  uint8_t fragment_next_header;  // What follows the fragment header.
  Bytes rest;                    // The fragmentable headers, when they go with the header.
};

Result<void> PutFrontInFront(const FrontParts& parts, PacketBuffer& packet) {
  const uint32_t fragment = parts.fragment_field ? kFragmentHeaderSize : 0;
  const auto front_length =
      static_cast<uint32_t>(Ipv6Header::kSize + parts.unfragmentable.size() + fragment + parts.rest.size());
  const uint64_t payload = uint64_t{front_length} - Ipv6Header::kSize + packet.total_size;
  if (payload > kMaximumPayload) return EFI_BAD_BUFFER_SIZE;
  const auto space = ReservePacketSpace(packet, front_length, PacketEnd::kHead);
  if (!space) return EFI_BAD_BUFFER_SIZE;
  ByteWriter writer(*space);
  Ipv6Header header{.traffic_class = 0,
                    .flow_label = parts.head.flow_label,
                    .payload_length = static_cast<uint16_t>(payload),
                    .next_header = parts.head.next_header,
                    .hop_limit = parts.head.hop_limit,
                    .source = parts.head.source,
                    .destination = parts.head.destination};
  if (parts.fragment_field && parts.unfragmentable.empty()) header.next_header = kIpProtocolFragment;
  header.Write(writer);
  const MutableBytes after = space->subspan(Ipv6Header::kSize);
  MemoryMove(after.first(parts.unfragmentable.size()), parts.unfragmentable);
  if (parts.fragment_field) {
    // The last unfragmentable header now names the fragment header.
    if (!parts.unfragmentable.empty()) {
      uint32_t offset = 0;
      uint32_t last = 0;
      while (offset < parts.unfragmentable.size()) {
        last = offset;
        offset += (uint32_t{parts.unfragmentable[offset + 1]} + 1) * 8;
      }
      after[last] = kIpProtocolFragment;
    }
    WriteFragmentHeader(after.subspan(parts.unfragmentable.size(), kFragmentHeaderSize), parts.fragment_next_header,
                        *parts.fragment_field);
  }
  MemoryMove(after.subspan(parts.unfragmentable.size() + fragment), parts.rest);
  packet.network_header = space->data();
  return {};
}

}  // namespace

void Ipv6ServiceRecord::DropSentIp6Packet(Packet /*frame*/, EFI_STATUS /*status*/, void* /*context*/) {}

void Ipv6ServiceRecord::CompleteIp6Frame(Ipv6LinkSendToken& token, EFI_STATUS status) {
  token.Unlink();
  const Ipv6FrameCallback callback = token.callback;
  void* context = token.context;
  Packet packet = std::move(token.packet);
  DisposeIp6LinkSendToken(&token);
  callback(std::move(packet), status, context);
}

void Ipv6ServiceRecord::TransmitIp6Frame(Ipv6LinkSendToken& frame, const EFI_MAC_ADDRESS& destination) {
  frame.destination = destination;
  if (const auto sent = TransmitFrame(*frame.interface, frame); !sent) CompleteIp6Frame(frame, sent.error());
}

void Ipv6ServiceRecord::AbortIp6InterfaceFrames(Ipv6InterfaceRecord& interface, EFI_STATUS status, Ipv6FrameMatch match,
                                                const void* context) {
  if (discovery) discovery->AbortWaitingFrames(interface, status, match, context);
  for (Ipv6LinkSendToken* frame = interface.sent_frames.First(); frame != nullptr;) {
    Ipv6LinkSendToken* next = interface.sent_frames.After(*frame);
    // The cancelled completion is signalled now; its deferred call ends the frame.
    if (match == nullptr || match(*frame, context)) Ignore(mnp->Cancel(mnp, &frame->token));
    frame = next;
  }
}

Result<EFI_IPv6_ADDRESS> Ipv6ServiceRecord::SelectIp6Source(const EFI_IPv6_ADDRESS& destination) {
  if (!link_local_usable) return EFI_NO_MAPPING;
  if (FindIp6OwnAddress(destination)) return destination;
  if (ScopeOf(destination) <= kLinkScope) return link_local_address;
  const auto deprecated = [&](const EFI_IPv6_ADDRESS& address) {
    return autonomous_prefixes.FindIf([&](const Ipv6PrefixEntry& prefix) {
      return prefix.preferred_lifetime == 0 && Ipv6PrefixesMatch(prefix.prefix, address, prefix.prefix_length);
    }) != nullptr;
  };
  EFI_IPv6_ADDRESS source = link_local_address;
  uint32_t longest = CommonIp6PrefixLength(link_local_address, destination);
  for (const Ipv6InterfaceRecord& interface : interfaces) {
    for (const Ipv6AddressInfo& address : interface.addresses) {
      if (address.is_anycast || deprecated(address.address)) continue;
      const uint32_t common = CommonIp6PrefixLength(address.address, destination);
      if (common > longest) {
        longest = common;
        source = address.address;
      }
    }
  }
  return source;
}

Result<Ipv6InterfaceRecord*> Ipv6ServiceRecord::ChooseInterface(Ipv6InterfaceRecord* given, Ipv6ChildRecord* child,
                                                                Ipv6Head& head) {
  if (given != nullptr) return given;
  if (child != nullptr && child->Interface() != nullptr) return child->Interface();
  if (IsIpv6AddressZero(head.destination)) return EFI_NO_MAPPING;
  Ipv6InterfaceRecord* interface = nullptr;
  if (!IsIpv6AddressZero(head.source)) {
    if (!FindIp6OwnAddress(head.source, &interface)) return EFI_NO_MAPPING;
    return interface;
  }
  if (const auto source = SelectIp6Source(head.destination)) {
    head.source = *source;
    if (FindIp6OwnAddress(head.source, &interface)) return interface;
  }
  if (default_interface == nullptr) return EFI_NO_MAPPING;
  return default_interface;
}

std::optional<EFI_IPv6_ADDRESS> Ipv6ServiceRecord::NextHopOf(const EFI_IPv6_ADDRESS& destination,
                                                             const EFI_IPv6_ADDRESS& source) {
  // Multicast, link-local and known neighbours are on the link.
  if (IsIpv6Multicast(destination) || IsIpv6AddressLinkLocal(destination)) return destination;
  if (discovery && discovery->HasNeighbor(destination)) return destination;
  return routes.LookUpNextHop(destination, source);
}

Result<EFI_IPv6_ADDRESS> Ipv6ServiceRecord::ChooseNextHop(const Ipv6Head& head) {
  const auto next_hop = NextHopOf(head.destination, head.source);
  if (!next_hop) return EFI_NOT_FOUND;
  return *next_hop;
}

Result<void> Ipv6ServiceRecord::EmitIp6Frame(Ipv6InterfaceRecord& interface, Ipv6ChildRecord* child, Packet frame,
                                             const EFI_IPv6_ADDRESS& next_hop, Ipv6FrameCallback callback,
                                             void* context, const PacketBuffer* datagram) {
  Ipv6LinkSendToken* token = TRY(MakeSendToken(interface, child, std::move(frame), callback, context));
  token->datagram = datagram;
  token->next_hop = next_hop;
  // A refused frame is no frame: its packet is released and no callback runs.
  const auto refuse = [&](EFI_STATUS status) {
    DisposeIp6LinkSendToken(token);
    return status;
  };
  const uint8_t* header = token->packet->network_header;
  EFI_IPv6_ADDRESS source{};
  EFI_IPv6_ADDRESS destination{};
  constexpr size_t kSourceOffset = 8;
  constexpr size_t kDestinationOffset = 24;
  MemoryMove(MutableBytesOf(source), BytesAt(header + kSourceOffset, sizeof(source)));
  MemoryMove(MutableBytesOf(destination), BytesAt(header + kDestinationOffset, sizeof(destination)));
  if (IsIpv6Multicast(next_hop)) {
    const auto mac = McastIp6ToMac(next_hop);
    if (!mac) return refuse(mac.error());
    token->destination = *mac;
  } else if (SameIpv6Address(source, destination)) {
    token->destination = snp_mode.CurrentAddress;
  } else {
    auto resolved = discovery->ResolveNextHop(interface, next_hop, *token);
    if (!resolved) return refuse(resolved.error());
    if (!*resolved) return {};
    token->destination = **resolved;
  }
  if (const auto sent = TransmitFrame(interface, *token); !sent) return refuse(sent.error());
  return {};
}

Result<void> Ipv6ServiceRecord::SendIp6Packet(Ipv6InterfaceRecord* given, Ipv6ChildRecord* child, Packet packet,
                                              const Ipv6Head& given_head, Bytes extension_headers,
                                              Ipv6FrameCallback callback, void* context) {
  if (extension_headers.size() % 8 != 0) return EFI_INVALID_PARAMETER;
  const auto walk = ValidateIp6ExtHeaders(given_head.next_header, extension_headers, {.use = Ipv6ChainUse::kSent});
  if (!walk.chain) return EFI_INVALID_PARAMETER;
  Ipv6HeaderChain chain = *walk.chain;
  Ipv6Head head = given_head;
  // Frames are found by the datagram as the caller gave it, whatever IPsec makes of it.
  const PacketBuffer* datagram = packet.Get();
  Ipv6InterfaceRecord* interface = TRY(ChooseInterface(given, child, head));

  const auto fill_checksum = [&](uint32_t offset, bool zero_is_none) {
    if (packet->total_size < offset + 2 || ReadField(*packet, offset) != 0) return;
    const uint16_t sum =
        CombineChecksums(ChecksumPacketBuffer(*packet),
                         SumIpv6PseudoHeader(head.source, head.destination, chain.last_header, packet->total_size));
    uint16_t field = ChecksumField(sum);
    if (field == 0 && zero_is_none) field = 0xFFFF;
    StoreField(*packet, offset, field);
  };
  switch (chain.last_header) {
    case kIpProtocolUdp: fill_checksum(kUdpChecksumOffset, true); break;
    case kIpProtocolTcp: fill_checksum(kTcpChecksumOffset, false); break;
    case kIpProtocolIcmpv6:
      if (IsIp6SubnetAnycast(head.destination)) return EFI_INVALID_PARAMETER;
      fill_checksum(kIcmpChecksumOffset, false);
      break;
    default: break;
  }
  Vector<uint8_t> passed_headers;
  if (Ip6IpsecArrived()) {
    passed_headers = TRY(Vector<uint8_t>::CopyOf(extension_headers));
    Ipv6Header header{.flow_label = head.flow_label,
                      .next_header = head.next_header,
                      .hop_limit = head.hop_limit,
                      .source = head.source,
                      .destination = head.destination};
    uint8_t last_header = chain.last_header;
    TRY(RunIp6Ipsec(*this, header, last_header, passed_headers, packet, EfiIPsecOutBound));
    head.flow_label = header.flow_label;
    head.next_header = header.next_header;
    head.hop_limit = header.hop_limit;
    head.source = header.source;
    head.destination = header.destination;
    extension_headers = passed_headers.View();
    const auto again = ValidateIp6ExtHeaders(head.next_header, extension_headers, {.use = Ipv6ChainUse::kSent});
    if (!again.chain) return EFI_INVALID_PARAMETER;
    chain = *again.chain;
  }
  if (chain.unfragmentable_length % 8 != 0) return EFI_INVALID_PARAMETER;

  const EFI_IPv6_ADDRESS next_hop = TRY(ChooseNextHop(head));
  const Bytes unfragmentable = extension_headers.first(chain.unfragmentable_length);
  const Bytes fragmentable = extension_headers.subspan(chain.unfragmentable_length);
  // What follows the last unfragmentable header: the first fragmentable header, or the payload.
  uint8_t after_unfragmentable = head.next_header;
  if (!unfragmentable.empty()) {
    uint32_t offset = 0;
    while (offset < unfragmentable.size()) {
      after_unfragmentable = unfragmentable[offset];
      offset += (uint32_t{unfragmentable[offset + 1]} + 1) * 8;
    }
  }
  bool fragments_sent = false;
  const auto fail = [&](EFI_STATUS status) {
    if (fragments_sent) AbortIp6InterfaceFrames(*interface, status, IsFrameOfIp6Packet, datagram);
    return status;
  };

  const uint32_t mtu = max_packet_size + static_cast<uint32_t>(Ipv6Header::kSize);
  const Ipv6RouteEntry* route = routes.FindIp6Route(head.destination);
  const bool too_big = route != nullptr && (route->flags & Ipv6RouteEntry::kPacketTooBig) != 0;
  const uint64_t whole =
      Ipv6Header::kSize + uint64_t{extension_headers.size()} + (too_big ? kFragmentHeaderSize : 0) + packet->total_size;
  if (whole <= mtu) {
    // A path that reported a small MTU gets atomic fragments: a fragment header at offset 0, the only fragment.
    FrontParts parts{.head = head,
                     .unfragmentable = too_big ? unfragmentable : extension_headers,
                     .fragment_field = too_big ? std::optional<uint16_t>(0) : std::nullopt,
                     .fragment_next_header = after_unfragmentable,
                     .rest = too_big ? fragmentable : Bytes()};
    TRY(PutFrontInFront(parts, *packet));
    if (too_big) ++ipv6_identification;
    return EmitIp6Frame(*interface, child, std::move(packet), next_hop, callback, context, datagram);
  }

  if (uint64_t{packet->total_size} + fragmentable.size() > kMaximumPayload) return EFI_BAD_BUFFER_SIZE;
  const uint64_t per_fragment_header = Ipv6Header::kSize + unfragmentable.size() + kFragmentHeaderSize;
  if (per_fragment_header + kFragmentUnit > mtu) return EFI_BAD_BUFFER_SIZE;
  const auto fragment_data = static_cast<uint32_t>((mtu - per_fragment_header) & ~uint64_t{kFragmentUnit - 1});
  // The fragmentable headers are the first bytes of what is cut.
  Packet payload;
  if (!fragmentable.empty()) {
    payload = TRY(SlicePacketBuffer(*packet, 0, packet->total_size, static_cast<uint32_t>(fragmentable.size())));
    const MutableBytes front =
        TRY(ReservePacketSpace(*payload, static_cast<uint32_t>(fragmentable.size()), PacketEnd::kHead));
    MemoryMove(front, fragmentable);
  } else {
    payload = packet.Share();
  }
  const uint32_t size = payload->total_size;
  const auto head_space = static_cast<uint32_t>(per_fragment_header);
  for (uint32_t offset = 0; offset < size; offset += fragment_data) {
    const uint32_t length = std::min(fragment_data, size - offset);
    const bool last = offset + length == size;
    auto piece = SlicePacketBuffer(*payload, offset, length, head_space);
    if (!piece) return fail(piece.error());
    const FrontParts parts{.head = head,
                           .unfragmentable = unfragmentable,
                           .fragment_field = static_cast<uint16_t>(offset | (last ? 0 : kMoreFragments)),
                           .fragment_next_header = after_unfragmentable,
                           .rest = {}};
    if (const auto written = PutFrontInFront(parts, **piece); !written) return fail(written.error());
    // The last fragment ends the caller's datagram; the others are the layer's own, found by the datagram.
    const Ipv6FrameCallback piece_callback = last ? callback : DropSentIp6Packet;
    void* piece_context = last ? context : const_cast<PacketBuffer*>(datagram);
    const auto sent =
        EmitIp6Frame(*interface, child, std::move(*piece), next_hop, piece_callback, piece_context, datagram);
    if (!sent) return fail(sent.error());
    fragments_sent = true;
  }
  ++ipv6_identification;
  return {};
}

Result<void> Ipv6ServiceRecord::SendIp6Icmp(Ipv6InterfaceRecord* interface, const Ipv6Head& head,
                                            Bytes extension_headers, Bytes message) {
  const auto size = static_cast<uint32_t>(message.size());
  Packet packet = TRY(AllocatePacketBuffer(kHeadRoom + size));
  const MutableBytes space = TRY(ReservePacketSpace(*packet, kHeadRoom + size, PacketEnd::kTail));
  MemoryMove(space.subspan(kHeadRoom), message);
  TrimPacketBuffer(*packet, kHeadRoom, PacketEnd::kHead);
  return SendIp6Packet(interface, nullptr, std::move(packet), head, extension_headers, DropSentIp6Packet, nullptr);
}

void Ipv6ServiceRecord::SendIp6Error(const PacketBuffer& invoking, const EFI_IPv6_ADDRESS& destination, uint8_t type,
                                     uint8_t code, std::optional<uint32_t> pointer) {
  if (IsIpv6AddressZero(destination) || IsIpv6Multicast(destination) || IsIp6SubnetAnycast(destination)) return;
  if (type != ICMP_V6_DEST_UNREACHABLE && type != ICMP_V6_TIME_EXCEEDED && type != ICMP_V6_PARAMETER_PROBLEM) return;
  if (type == ICMP_V6_PARAMETER_PROBLEM && !pointer) return;
  constexpr uint32_t kErrorHeaderSize = 8;
  const uint64_t size =
      std::min<uint64_t>(uint64_t{invoking.total_size} + kErrorHeaderSize + Ipv6Header::kSize, max_packet_size) -
      Ipv6Header::kSize;
  auto message = Vector<uint8_t>::OfSize(size);
  if (!message) return;
  MutableBytes bytes = message->View();
  bytes[0] = type;
  bytes[1] = code;
  const uint32_t value = pointer.value_or(0);
  for (uint32_t index = 0; index < 4; ++index) bytes[4 + index] = static_cast<uint8_t>(value >> (24 - 8 * index));
  CopyPacketBytes(invoking, 0, bytes.subspan(kErrorHeaderSize));
  const Ipv6Head head{.destination = destination, .next_header = kIpProtocolIcmpv6, .hop_limit = current_hop_limit};
  Ignore(SendIp6Icmp(nullptr, head, {}, bytes));
}

}  // namespace lumvo::network::ipv6
