// IPsec on the IPv6 path. What IPsec rebuilds lives in its own fragments, which stay its own until their recycle
// event is signalled: a packet built over them signals that event when it goes, and keeps the packet it replaced
// alive until then, since IPsec may still read it.
#include "network/ipv6/ipsec.h"

#include "base/memory/pool.h"
#include "base/net/address.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "network/ipv6/service.h"
#include "uefi/protocol/ip6.h"

namespace lumvo::network::ipv6 {
namespace {

constexpr uint8_t kIpVersion6 = 6;

constinit EFI_IPSEC2_PROTOCOL* ipsec = nullptr;
constinit Event arrival;
constinit void* arrival_registration = nullptr;

// Once IPsec is there it stays: the layer never looks again.
void NoteIp6IpsecArrival() {
  const Result<EFI_IPSEC2_PROTOCOL*> found = LocateProtocol<EFI_IPSEC2_PROTOCOL>();
  if (!found || *found == nullptr) return;
  ipsec = *found;
  arrival.Close();
}

struct IpsecRebuilt {
  EFI_EVENT recycle = nullptr;
  PacketBuffer* old_packet = nullptr;  // Its reference.
};

void ReleaseIp6IpsecBuffer(void* context) {
  Box<IpsecRebuilt> rebuilt = Box<IpsecRebuilt>::Adopt(static_cast<IpsecRebuilt*>(context));
  if (rebuilt->recycle != nullptr) Ignore(BootServices().SignalEvent(rebuilt->recycle));
  if (rebuilt->old_packet != nullptr) ReleasePacketBuffer(*rebuilt->old_packet);
}

}  // namespace

// Called once for each start of the layer; what an earlier one watched with is not its to close.
Result<void> WatchForIp6Ipsec() {
  ipsec = nullptr;
  Ignore(arrival.Release());
  arrival = TRY(
      CreateProtocolArrivalEvent(EFI_IPSEC2_PROTOCOL::kGuid, Notify::Of<NoteIp6IpsecArrival>(), arrival_registration));
  return {};
}

bool Ip6IpsecArrived() { return ipsec != nullptr; }

Result<bool> RunIp6Ipsec(Ipv6ServiceRecord& service, Ipv6Header& header, uint8_t& last_header,
                         Vector<uint8_t>& extension_headers, Packet& payload, EFI_IPSEC_TRAFFIC_DIR direction) {
  if (ipsec == nullptr) return false;
  if (ipsec->DisabledFlag) {
    service.max_packet_size = service.max_packet_size_before_ipsec;
    return false;
  }
  service.max_packet_size = service.max_packet_size_before_ipsec - kIp6IpsecOverhead;
  if (IsIpv6Multicast(header.source) || IsIpv6Multicast(header.destination)) return false;
  auto table = TRY(Vector<PacketFragment>::OfSize(CountPacketFragments(*payload)));
  TRY(ListPacketFragments(*payload, table.View()));
  auto* fragments = reinterpret_cast<EFI_IPSEC_FRAGMENT_DATA*>(table.data());
  auto count = static_cast<uint32_t>(table.size());
  const EFI_IPSEC_FRAGMENT_DATA* const given = fragments;

  // The header as IPsec takes it: the wire's bytes.
  uint8_t wire[Ipv6Header::kSize];
  ByteWriter writer(wire);
  header.payload_length = static_cast<uint16_t>(extension_headers.size() + payload->total_size);
  header.Write(writer);
  void* options = extension_headers.empty() ? nullptr : extension_headers.data();
  auto options_length = static_cast<uint32_t>(extension_headers.size());
  EFI_EVENT recycle = nullptr;
  TRY(ipsec->ProcessExt(ipsec, service.controller, kIpVersion6, wire, &last_header, &options, &options_length,
                        &fragments, &count, direction, &recycle));
  const bool tunnelled =
      direction == EfiIPsecInBound && std::ranges::all_of(wire, [](uint8_t byte) { return byte == 0; });
  if (!tunnelled) {
    ByteReader reader(wire);
    if (const auto parsed = Ipv6Header::Parse(reader)) header = *parsed;
  }
  if (options != extension_headers.data()) {
    extension_headers = TRY(
        Vector<uint8_t>::CopyOf(Bytes(static_cast<const uint8_t*>(options), options == nullptr ? 0 : options_length)));
  }
  if (fragments == given && count == table.size()) return false;

  const std::span<const PacketFragment> rebuilt(reinterpret_cast<const PacketFragment*>(fragments), count);
  const auto give_back = [&] {
    if (recycle != nullptr) Ignore(BootServices().SignalEvent(recycle));
    return EFI_OUT_OF_RESOURCES;
  };
  auto record = MakeBox<IpsecRebuilt>();
  if (!record) return give_back();
  const auto head_space = static_cast<uint32_t>(Ipv6ServiceRecord::kHeadRoom + extension_headers.size());
  auto replaced = WrapFragmentsWithHeader(rebuilt, head_space, 0, ReleaseIp6IpsecBuffer, record->Get());
  if (!replaced) return give_back();
  MemoryMove(replaced.value()->protocol_data, payload->protocol_data);
  (*record)->recycle = recycle;
  (*record)->old_packet = payload.Release();
  Ignore(record->Release());
  payload = std::move(*replaced);
  if (tunnelled) header = {};
  return true;
}

}  // namespace lumvo::network::ipv6
