// Receiving: every frame of the link passes the header checks once, its extension headers are walked once into a
// record of the chain, fragments are reassembled, and the datagram is then the layer's own (ICMPv6) or goes to the
// children that accept it. A datagram keeps its header and extension headers in front of its payload on the way, as
// the wire had them, so that each child gets them and every ICMPv6 error quotes the wire's bytes.
#include "base/containers/vector.h"
#include "base/net/address.h"
#include "base/net/layer_utilities.h"
#include "network/ipv6/child.h"
#include "network/ipv6/ipsec.h"
#include "network/ipv6/service.h"

namespace lumvo::network::ipv6 {
namespace {

constexpr EFI_IPv6_ADDRESS kLoopback{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
constexpr uint32_t kFragmentHeaderSize = 8;
constexpr uint16_t kMoreFragments = 1;
constexpr uint16_t kFragmentOffsetMask = 0xFFF8;

bool ChildTakesProtocol(const void* service, uint8_t protocol) {
  for (const Ipv6ChildRecord& child : static_cast<const Ipv6ServiceRecord*>(service)->children) {
    if (child.IsConfigured() && child.Configuration().DefaultProtocol == protocol) return true;
  }
  return false;
}

}  // namespace

void Ipv6ServiceRecord::QueueIp6FrameReceived(EFI_EVENT /*event*/, void* service) {
  QueueDeferredCall(HandleIp6FrameReceived, service);
}

Result<void> Ipv6ServiceRecord::PostIp6FrameReceive() {
  if (receive_posted_ || state == State::kBeingDestroyed) return {};
  receive_token_ = {.Event = receive_event_.Get(), .Status = EFI_NOT_READY, .Packet = {}};
  TRY(mnp->Receive(mnp, &receive_token_));
  receive_posted_ = true;
  return {};
}

void Ipv6ServiceRecord::HandleIp6FrameReceived(void* context) {
  auto& service = *static_cast<Ipv6ServiceRecord*>(context);
  service.receive_posted_ = false;
  const EFI_STATUS status = service.receive_token_.Status;
  EFI_MANAGED_NETWORK_RECEIVE_DATA* data = service.receive_token_.Packet.RxData;
  service.receive_token_.Packet.RxData = nullptr;
  if (service.state == State::kBeingDestroyed) {
    if (!EFI_ERROR(status) && data != nullptr) Ignore(BootServices().SignalEvent(data->RecycleEvent));
    return;
  }
  if (!EFI_ERROR(status) && data != nullptr) {
    uint64_t flags = 0;
    if (data->BroadcastFlag) flags |= kIpv6LinkBroadcast;
    if (data->MulticastFlag) flags |= kIpv6LinkMulticast;
    if (data->PromiscuousFlag) flags |= kIpv6LinkPromiscuous;
    // Duplicate address detection tells our own solicitations from another node's by the frame's source.
    constexpr size_t kSourceOffset = 6;
    const size_t address_size = std::min<size_t>(service.snp_mode.HwAddressSize, sizeof(EFI_MAC_ADDRESS));
    if (data->MediaHeader != nullptr && data->HeaderLength >= kSourceOffset + address_size &&
        BytesEqual(Bytes(static_cast<const uint8_t*>(data->MediaHeader) + kSourceOffset, address_size),
                   Bytes(service.snp_mode.CurrentAddress.Addr).first(address_size))) {
      flags |= kIpv6LinkFromOwnAddress;
    }
    const PacketFragment fragment{data->DataLength, data->PacketData};
    const EFI_EVENT recycle = data->RecycleEvent;
    // The managed network gets its frame back when the last packet that views it goes.
    auto packet = WrapFragmentsWithHeader(
        {&fragment, 1}, 0, std::min<uint32_t>(data->DataLength, Ipv6Header::kSize),
        [](void* event) { Ignore(BootServices().SignalEvent(static_cast<EFI_EVENT>(event))); }, recycle);
    if (packet) {
      service.TakeInIp6Frame(std::move(*packet), flags);
    } else {
      Ignore(BootServices().SignalEvent(recycle));
    }
    RunDeferredCalls();
  }
  // One failed receive, even for lack of memory, must not end reception; only a cancel or the teardown does.
  if (status != EFI_ABORTED && service.state != State::kBeingDestroyed) Ignore(service.PostIp6FrameReceive());
}

void Ipv6ServiceRecord::TakeInIp6Frame(Packet packet, uint64_t link_flags) {
  uint8_t scratch[Ipv6Header::kSize];
  if (packet->total_size < Ipv6Header::kSize) return;
  const auto bytes = PeekPacketBytes(*packet, 0, Ipv6Header::kSize, scratch);
  if (!bytes) return;
  ByteReader reader(*bytes);
  const auto parsed = Ipv6Header::Parse(reader);
  if (!parsed) return;
  const Ipv6Header header = *parsed;
  if (IsIpv6Multicast(header.source) || IsIpv6AddressZero(header.destination) ||
      SameIpv6Address(header.destination, kLoopback)) {
    return;
  }
  Ipv6CastKind cast = mnp_configuration.EnablePromiscuousReceive ? Ipv6CastKind::kPromiscuous : Ipv6CastKind::kNone;
  if (FindIp6OwnAddress(header.destination)) {
    cast = Ipv6CastKind::kUnicast;
  } else if (IsIpv6Multicast(header.destination) && discovery->IsGroupJoined(header.destination)) {
    cast = Ipv6CastKind::kMulticast;
  }
  if (cast == Ipv6CastKind::kNone) return;
  // Link padding goes; a datagram longer than its frame is dropped.
  const uint64_t total = Ipv6Header::kSize + uint64_t{header.payload_length};
  if (total < packet->total_size)
    TrimPacketBuffer(*packet, static_cast<uint32_t>(packet->total_size - total), PacketEnd::kTail);
  if (total != packet->total_size) return;

  Ipv6ReceiveInfo& info = Ipv6ReceiveInfo::Of(*packet);
  info = {};
  info.link_flags = link_flags;
  info.cast = cast;
  info.status = EFI_SUCCESS;
  auto payload = Vector<uint8_t>::OfSize(header.payload_length);
  if (!payload) return;
  CopyPacketBytes(*packet, Ipv6Header::kSize, payload->View());
  const Ipv6ChainRules rules{.use = Ipv6ChainUse::kReceived,
                             .multicast_destination = IsIpv6Multicast(header.destination),
                             .accepted = ChildTakesProtocol,
                             .context = this};
  const Ipv6ChainWalk walk = ValidateIp6ExtHeaders(header.next_header, payload->View(), rules);
  if (!walk.chain) {
    if (walk.problem) {
      SendIp6Error(*packet, header.source, ICMP_V6_PARAMETER_PROBLEM, walk.problem->code, walk.problem->pointer);
    }
    return;
  }
  const Ipv6HeaderChain& chain = *walk.chain;
  if (!chain.fragmented) {
    info.header_length = static_cast<uint32_t>(Ipv6Header::kSize) + chain.length;
    info.last_header = chain.last_header;
    info.length = header.payload_length;
    info.end = info.length;
    return TakeInDatagram(header, chain, std::move(packet));
  }

  // A fragment: its data goes to reassembly, and the whole datagram, once in, passes the walk again.
  const Bytes fragment_header = payload->View().subspan(chain.fragment_offset, kFragmentHeaderSize);
  const auto field = static_cast<uint16_t>(fragment_header[2] << 8 | fragment_header[3]);
  Ipv6FragmentInfo fragment{
      .source = header.source,
      .destination = header.destination,
      .identification = static_cast<uint32_t>(fragment_header[4] << 24 | fragment_header[5] << 16 |
                                              fragment_header[6] << 8 | fragment_header[7]),
      .start = static_cast<uint32_t>(field & kFragmentOffsetMask),
      .more = (field & kMoreFragments) != 0,
      .next_header = fragment_header[0],
  };
  const uint32_t front_length = static_cast<uint32_t>(Ipv6Header::kSize) + chain.fragment_offset;
  auto front = Vector<uint8_t>::OfSize(front_length);
  if (!front) return;
  CopyPacketBytes(*packet, 0, front->View());
  fragment.front = front->View();
  constexpr uint32_t kNextHeaderField = 6;
  fragment.former_header_position = chain.former_header_offset == kNextHeaderInIpv6Header
                                        ? kNextHeaderField
                                        : static_cast<uint32_t>(Ipv6Header::kSize) + chain.former_header_offset;
  const uint32_t data_start = front_length + kFragmentHeaderSize;
  auto data = SlicePacketBuffer(*packet, data_start, packet->total_size - data_start, 0);
  if (!data) return;
  Packet first_frame = fragment.start == 0 ? packet.Share() : Packet();
  auto joined = reassembly.AddFragment(fragment, std::move(*data), std::move(first_frame));
  packet.Reset();
  if (!joined) return;

  PacketBuffer& whole = **joined;
  uint8_t whole_scratch[Ipv6Header::kSize];
  const auto whole_bytes = PeekPacketBytes(whole, 0, Ipv6Header::kSize, whole_scratch);
  if (!whole_bytes) return;
  ByteReader whole_reader(*whole_bytes);
  const auto whole_header = Ipv6Header::Parse(whole_reader);
  if (!whole_header) return;
  auto whole_payload = Vector<uint8_t>::OfSize(whole_header->payload_length);
  if (!whole_payload || CopyPacketBytes(whole, Ipv6Header::kSize, whole_payload->View()) != whole_payload->size()) {
    return;
  }
  Ipv6ChainRules again = rules;
  again.use = Ipv6ChainUse::kReassembled;
  const Ipv6ChainWalk whole_walk = ValidateIp6ExtHeaders(whole_header->next_header, whole_payload->View(), again);
  if (!whole_walk.chain) {
    if (whole_walk.problem) {
      SendIp6Error(whole, header.source, ICMP_V6_PARAMETER_PROBLEM, whole_walk.problem->code,
                   whole_walk.problem->pointer);
    }
    return;
  }
  Ipv6ReceiveInfo& whole_info = Ipv6ReceiveInfo::Of(whole);
  whole_info.header_length = static_cast<uint32_t>(Ipv6Header::kSize) + whole_walk.chain->length;
  whole_info.last_header = whole_walk.chain->last_header;
  whole_info.start = 0;
  whole_info.length = whole_header->payload_length;
  whole_info.end = whole_info.length;
  whole_info.status = EFI_SUCCESS;
  TakeInDatagram(*whole_header, *whole_walk.chain, std::move(*joined));
}

// Inbound IPsec takes the payload alone and may hand back another; the header and extension headers go in front
// again as IPsec left them. A tunnel's inner datagram is taken in as a frame of its own.
void Ipv6ServiceRecord::TakeInDatagram(Ipv6Header header, Ipv6HeaderChain chain, Packet datagram) {
  if (Ip6IpsecArrived()) {
    const uint32_t header_length = Ipv6ReceiveInfo::Of(*datagram).header_length;
    auto extension_headers = Vector<uint8_t>::OfSize(header_length - Ipv6Header::kSize);
    if (!extension_headers) return;
    CopyPacketBytes(*datagram, Ipv6Header::kSize, extension_headers->View());
    TrimPacketBuffer(*datagram, header_length, PacketEnd::kHead);
    uint8_t last_header = chain.last_header;
    const auto rebuilt = RunIp6Ipsec(*this, header, last_header, *extension_headers, datagram, EfiIPsecInBound);
    if (!rebuilt) return;
    if (!*rebuilt) {
      if (!ReservePacketSpace(*datagram, header_length, PacketEnd::kHead)) return;
    } else if (IsIpv6AddressZero(header.source) && IsIpv6AddressZero(header.destination)) {
      const uint64_t link_flags = Ipv6ReceiveInfo::Of(*datagram).link_flags;
      return TakeInIp6Frame(std::move(datagram), link_flags);
    } else {
      const uint64_t payload = extension_headers->size() + uint64_t{datagram->total_size};
      if (payload > 0xFFFF) return;
      header.payload_length = static_cast<uint16_t>(payload);
      const auto front_length = static_cast<uint32_t>(Ipv6Header::kSize + extension_headers->size());
      const auto space = ReservePacketSpace(*datagram, front_length, PacketEnd::kHead);
      if (!space) return;
      ByteWriter writer(*space);
      header.Write(writer);
      MemoryMove(space->subspan(Ipv6Header::kSize), extension_headers->View());
      Ipv6ReceiveInfo& info = Ipv6ReceiveInfo::Of(*datagram);
      info.header_length = front_length;
      info.last_header = last_header;
      info.length = header.payload_length;
      info.end = info.start + info.length;
      chain.last_header = last_header;
      chain.length = static_cast<uint32_t>(extension_headers->size());
    }
  }
  if (chain.last_header == kIpProtocolIcmpv6) return HandleIcmp6(header, chain, std::move(datagram));
  DistributeIp6Packet(header, std::move(datagram));
}

void Ipv6ServiceRecord::DistributeIp6Packet(const Ipv6Header& header, Packet datagram) {
  bool delivered = false;
  Ipv6ReceiveInfo& info = Ipv6ReceiveInfo::Of(*datagram);
  const Ipv6CastKind cast = info.cast;
  for (Ipv6InterfaceRecord& interface : interfaces) {
    info.cast = interface.promiscuous ? Ipv6CastKind::kPromiscuous : cast;
    for (Ipv6ChildRecord& child : interface.children) {
      if (!child.Accepts(header, *datagram)) continue;
      auto copy = SlicePacketBuffer(*datagram, 0, datagram->total_size, 0);
      if (!copy) continue;
      child.Enqueue(std::move(*copy));
      delivered = true;
    }
    info.cast = cast;
  }
  datagram.Reset();
  if (!delivered) return;
  for (Ipv6InterfaceRecord& interface : interfaces) {
    for (Ipv6ChildRecord& child : interface.children) Ignore(child.HandOverIp6Packets());
  }
}

}  // namespace lumvo::network::ipv6
