// IPsec on the IPv6 path: the header as IPsec takes it, the wire's bytes, and the extension headers as it leaves them.
#include "network/ipv6/ipsec.h"

#include "base/net/address.h"
#include "network/common/ipsec_pass.h"
#include "network/ipv6/service.h"
#include "uefi/protocol/ip6.h"

namespace lumvo::network::ipv6 {
namespace {

constexpr uint8_t kIpVersion6 = 6;

constinit common::IpsecWatch watch;

void NoteIp6IpsecArrival() { watch.NoteArrival(); }

void ReleaseIp6IpsecBuffer(void* context) { common::ReleaseIpsecRebuilt(context); }

}  // namespace

// Called once for each start of the layer; what an earlier one watched with is not its to close.
Result<void> WatchForIp6Ipsec() { return watch.Watch(Notify::Of<NoteIp6IpsecArrival>()); }

bool Ip6IpsecArrived() { return watch.Protocol() != nullptr; }

Result<bool> RunIp6Ipsec(Ipv6ServiceRecord& service, Ipv6Header& header, uint8_t& last_header,
                         Vector<uint8_t>& extension_headers, Packet& payload, EFI_IPSEC_TRAFFIC_DIR direction) {
  if (!watch.SizeForIpsec(service, kIp6IpsecOverhead)) return false;
  EFI_IPSEC2_PROTOCOL* const ipsec = watch.Protocol();
  if (IsIpv6Multicast(header.source) || IsIpv6Multicast(header.destination)) return false;
  auto fragments = TRY(common::IpsecFragments::Of(*payload));

  // The header as IPsec takes it: the wire's bytes.
  uint8_t wire[Ipv6Header::kSize];
  ByteWriter writer(wire);
  header.payload_length = static_cast<uint16_t>(extension_headers.size() + payload->total_size);
  header.Write(writer);
  void* options = extension_headers.empty() ? nullptr : extension_headers.data();
  auto options_length = static_cast<uint32_t>(extension_headers.size());
  EFI_EVENT recycle = nullptr;
  TRY(ipsec->ProcessExt(ipsec, service.controller, kIpVersion6, wire, &last_header, &options, &options_length,
                        fragments.Table(), fragments.Count(), direction, &recycle));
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
  if (!fragments.Rebuilt()) return false;

  const auto head_space = static_cast<uint32_t>(Ipv6ServiceRecord::kHeadRoom + extension_headers.size());
  TRY(common::WrapIpsecRebuilt(payload, fragments.View(), head_space, recycle, ReleaseIp6IpsecBuffer));
  if (tunnelled) header = {};
  return true;
}

}  // namespace lumvo::network::ipv6
