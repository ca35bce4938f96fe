// IPsec on the IPv4 path. What IPsec rebuilds lives in its own fragments, which stay its own until their recycle
// event is signalled: a packet built over them signals that event when it goes, and keeps the packet it replaced
// alive until then, since IPsec may still read it.
#include "network/ipv4/ipsec.h"

#include "base/containers/vector.h"
#include "base/memory/pool.h"
#include "base/net/address.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "network/ipv4/service.h"

namespace lumvo::network::ipv4 {
namespace {

constexpr uint8_t kIpVersion4 = 4;
constexpr uint32_t kRebuiltHeadRoom = Ipv4Header::kMaximumSize;
constexpr uint16_t kFragmentOffsetMask = 0x1FFF;
constexpr uint16_t kFragmentFlagsShift = 13;

constinit EFI_IPSEC2_PROTOCOL* ipsec = nullptr;
constinit Event arrival;
constinit void* arrival_registration = nullptr;

// Once IPsec is there it stays: the layer never looks again.
void NoteIp4IpsecArrival() {
  const Result<EFI_IPSEC2_PROTOCOL*> found = LocateProtocol<EFI_IPSEC2_PROTOCOL>();
  if (!found || *found == nullptr) return;
  ipsec = *found;
  arrival.Close();
}

struct IpsecRebuilt {
  EFI_EVENT recycle = nullptr;
  PacketBuffer* old_packet = nullptr;  // Its reference.
};

void ReleaseIp4IpsecBuffer(void* context) {
  Box<IpsecRebuilt> rebuilt = Box<IpsecRebuilt>::Adopt(static_cast<IpsecRebuilt*>(context));
  if (rebuilt->recycle != nullptr) Ignore(BootServices().SignalEvent(rebuilt->recycle));
  if (rebuilt->old_packet != nullptr) ReleasePacketBuffer(*rebuilt->old_packet);
}

// The header as IPsec takes it: network order, the total length counting the payload.
EFI_IP4_HEADER WireHeaderOf(const Ipv4Header& header, uint32_t payload_size) {
  EFI_IP4_HEADER wire{};
  wire.HeaderLength = static_cast<uint8_t>((header.HeaderLength() + 3) / 4) & 0xF;
  wire.Version = kIpVersion4;
  wire.TypeOfService = header.type_of_service;
  wire.TotalLength = std::byteswap(static_cast<uint16_t>(wire.HeaderLength * 4 + payload_size));
  wire.Identification = std::byteswap(header.identification);
  wire.Fragmentation = std::byteswap(static_cast<uint16_t>(uint16_t{header.flags} << kFragmentFlagsShift |
                                                           (header.fragment_offset & kFragmentOffsetMask)));
  wire.TimeToLive = header.time_to_live;
  wire.Protocol = header.protocol;
  wire.Checksum = std::byteswap(header.checksum);
  wire.SourceAddress = Ipv4ToNetwork(header.source);
  wire.DestinationAddress = Ipv4ToNetwork(header.destination);
  return wire;
}

void TakeBackWireHeader(const EFI_IP4_HEADER& wire, uint8_t last_head, Ipv4Header& header) {
  const uint16_t fragmentation = std::byteswap(wire.Fragmentation);
  header.type_of_service = wire.TypeOfService;
  header.identification = std::byteswap(wire.Identification);
  header.flags = static_cast<uint8_t>(fragmentation >> kFragmentFlagsShift);
  header.fragment_offset = fragmentation & kFragmentOffsetMask;
  header.time_to_live = wire.TimeToLive;
  header.protocol = last_head;
  header.checksum = std::byteswap(wire.Checksum);
  header.source = Ipv4ToHost(wire.SourceAddress);
  header.destination = Ipv4ToHost(wire.DestinationAddress);
}

bool IsAllZero(const EFI_IP4_HEADER& wire) {
  return std::ranges::all_of(BytesOf(wire), [](uint8_t byte) { return byte == 0; });
}

}  // namespace

Result<void> WatchForIp4Ipsec() {
  arrival = TRY(
      CreateProtocolArrivalEvent(EFI_IPSEC2_PROTOCOL::kGuid, Notify::Of<NoteIp4IpsecArrival>(), arrival_registration));
  return {};
}

bool Ip4IpsecArrived() { return ipsec != nullptr; }

Result<bool> RunIp4Ipsec(Ipv4ServiceRecord& service, Ipv4Header& header, Packet& payload,
                         EFI_IPSEC_TRAFFIC_DIR direction, Ipv4TransmitWrap* wrap) {
  if (ipsec == nullptr) return false;
  if (ipsec->DisabledFlag) {
    service.max_packet_size = service.max_packet_size_before_ipsec;
    return false;
  }
  service.max_packet_size = service.max_packet_size_before_ipsec - kIp4IpsecOverhead;
  auto table = TRY(Vector<PacketFragment>::OfSize(CountPacketFragments(*payload)));
  TRY(ListPacketFragments(*payload, table.View()));
  auto* fragments = reinterpret_cast<EFI_IPSEC_FRAGMENT_DATA*>(table.data());
  auto count = static_cast<uint32_t>(table.size());
  const EFI_IPSEC_FRAGMENT_DATA* const given = fragments;

  EFI_IP4_HEADER wire = WireHeaderOf(header, payload->total_size);
  uint8_t last_head = header.protocol;
  void* options = const_cast<uint8_t*>(header.options.data());
  auto options_length = static_cast<uint32_t>(header.options.size());
  EFI_EVENT recycle = nullptr;
  TRY(ipsec->ProcessExt(ipsec, service.controller, kIpVersion4, &wire, &last_head, &options, &options_length,
                        &fragments, &count, direction, &recycle));
  const bool tunnelled = direction == EfiIPsecInBound && IsAllZero(wire);
  if (!tunnelled) TakeBackWireHeader(wire, last_head, header);
  header.options = Bytes(static_cast<const uint8_t*>(options), options == nullptr ? 0 : options_length);
  if (fragments == given && count == table.size()) return false;

  const std::span<const PacketFragment> rebuilt(reinterpret_cast<const PacketFragment*>(fragments), count);
  const auto give_back = [&] {
    if (recycle != nullptr) Ignore(BootServices().SignalEvent(recycle));
    return EFI_OUT_OF_RESOURCES;
  };
  if (direction == EfiIPsecOutBound && wrap != nullptr) {
    auto wrapped = WrapFragmentsWithHeader(rebuilt, kRebuiltHeadRoom, 0, Ipv4ChildRecord::ReleaseIp4TransmitWrap, wrap);
    if (!wrapped) return give_back();
    Packet replaced = std::move(*wrapped);
    // The wrap now goes with the rebuilt packet; the old one only frees its memory.
    payload->vector->release = SkipFragmentRelease;
    wrap->ipsec_recycle = recycle;
    wrap->packet = replaced.Get();
    if (wrap->held_by_transmit != nullptr) *wrap->held_by_transmit = replaced.Share();
    payload = std::move(replaced);
    return true;
  }
  auto record = MakeBox<IpsecRebuilt>();
  if (!record) return give_back();
  auto replaced = WrapFragmentsWithHeader(rebuilt, kRebuiltHeadRoom, 0, ReleaseIp4IpsecBuffer, record->Get());
  if (!replaced) return give_back();
  MemoryMove(replaced.value()->protocol_data, payload->protocol_data);
  (*record)->recycle = recycle;
  (*record)->old_packet = payload.Release();
  Ignore(record->Release());
  payload = std::move(*replaced);
  if (tunnelled) header = {};
  return true;
}

}  // namespace lumvo::network::ipv4
