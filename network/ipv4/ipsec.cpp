// IPsec on the IPv4 path: the header as IPsec takes it, in network order, and as it takes it back, and a child's
// transmit wrap moved onto a rebuilt packet.
#include "network/ipv4/ipsec.h"

#include "base/net/address.h"
#include "network/common/ipsec_pass.h"
#include "network/ipv4/service.h"

namespace lumvo::network::ipv4 {
namespace {

constexpr uint8_t kIpVersion4 = 4;
constexpr uint32_t kRebuiltHeadRoom = Ipv4Header::kMaximumSize;
constexpr uint16_t kFragmentOffsetMask = 0x1FFF;
constexpr uint16_t kFragmentFlagsShift = 13;

constinit common::IpsecWatch watch;

void NoteIp4IpsecArrival() { watch.NoteArrival(); }

void ReleaseIp4IpsecBuffer(void* context) { common::ReleaseIpsecRebuilt(context); }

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

Result<void> WatchForIp4Ipsec() { return watch.Watch(Notify::Of<NoteIp4IpsecArrival>()); }

bool Ip4IpsecArrived() { return watch.Protocol() != nullptr; }

Result<bool> RunIp4Ipsec(Ipv4ServiceRecord& service, Ipv4Header& header, Packet& payload,
                         EFI_IPSEC_TRAFFIC_DIR direction, Ipv4TransmitWrap* wrap) {
  if (!watch.SizeForIpsec(service, kIp4IpsecOverhead)) return false;
  EFI_IPSEC2_PROTOCOL* const ipsec = watch.Protocol();
  auto fragments = TRY(common::IpsecFragments::Of(*payload));

  EFI_IP4_HEADER wire = WireHeaderOf(header, payload->total_size);
  uint8_t last_head = header.protocol;
  void* options = const_cast<uint8_t*>(header.options.data());
  auto options_length = static_cast<uint32_t>(header.options.size());
  EFI_EVENT recycle = nullptr;
  TRY(ipsec->ProcessExt(ipsec, service.controller, kIpVersion4, &wire, &last_head, &options, &options_length,
                        fragments.Table(), fragments.Count(), direction, &recycle));
  const bool tunnelled = direction == EfiIPsecInBound && IsAllZero(wire);
  if (!tunnelled) TakeBackWireHeader(wire, last_head, header);
  header.options = Bytes(static_cast<const uint8_t*>(options), options == nullptr ? 0 : options_length);
  if (!fragments.Rebuilt()) return false;

  if (direction == EfiIPsecOutBound && wrap != nullptr) {
    auto wrapped =
        WrapFragmentsWithHeader(fragments.View(), kRebuiltHeadRoom, 0, Ipv4ChildRecord::ReleaseIp4TransmitWrap, wrap);
    if (!wrapped) return common::GiveBackIpsecFragments(recycle);
    Packet replaced = std::move(*wrapped);
    // The wrap now goes with the rebuilt packet; the old one only frees its memory.
    payload->vector->release = SkipFragmentRelease;
    wrap->ipsec_recycle = recycle;
    wrap->packet = replaced.Get();
    if (wrap->held_by_transmit != nullptr) *wrap->held_by_transmit = replaced.Share();
    payload = std::move(replaced);
    return true;
  }
  TRY(common::WrapIpsecRebuilt(payload, fragments.View(), kRebuiltHeadRoom, recycle, ReleaseIp4IpsecBuffer));
  if (tunnelled) header = {};
  return true;
}

}  // namespace lumvo::network::ipv4
