// The ICMPv6 messages that reach the layer: checked whole against their checksum, then answered (echo), noted (a
// path's small MTU), handed to discovery (neighbor discovery and MLD) or to the children (errors and echo replies).
#include "base/containers/vector.h"
#include "base/net/address.h"
#include "base/net/checksum.h"
#include "network/ipv6/child.h"
#include "network/ipv6/service.h"

namespace lumvo::network::ipv6 {
namespace {

constexpr uint32_t kMessageHeaderSize = 4;
// An error carries its 8-byte header and at least the invoking datagram's IPv6 header.
constexpr uint32_t kSmallestError = 8 + Ipv6Header::kSize;
constexpr uint8_t kFirstInformational = 128;
constexpr uint32_t kMtuOffset = 4;
constexpr uint32_t kQuotedDestinationOffset = 8 + 24;

}  // namespace

void Ipv6ServiceRecord::HandleIcmp6(const Ipv6Header& header, const Ipv6HeaderChain& chain, Packet datagram) {
  Ipv6ReceiveInfo& info = Ipv6ReceiveInfo::Of(*datagram);
  const uint32_t size = datagram->total_size - info.header_length;
  if (size < kMessageHeaderSize) return;
  auto message = Vector<uint8_t>::OfSize(size);
  if (!message) return;
  CopyPacketBytes(*datagram, info.header_length, message->View());
  const Bytes bytes = message->View();
  const uint16_t sum = CombineChecksums(
      ChecksumBlock(bytes), SumIpv6PseudoHeader(header.source, header.destination, kIpProtocolIcmpv6, size));
  if (sum != 0xFFFF) return;
  const uint8_t type = bytes[0];
  if (type < kFirstInformational) {
    if (size < kSmallestError) return;
    if (type == ICMP_V6_PACKET_TOO_BIG) {
      const uint32_t mtu = uint32_t{bytes[kMtuOffset]} << 24 | uint32_t{bytes[kMtuOffset + 1]} << 16 |
                           uint32_t{bytes[kMtuOffset + 2]} << 8 | bytes[kMtuOffset + 3];
      EFI_IPv6_ADDRESS destination{};
      MemoryMove(MutableBytesOf(destination), bytes.subspan(kQuotedDestinationOffset, sizeof(destination)));
      NotePacketTooBig(destination, mtu);
      return;
    }
    info.status = EFI_ICMP_ERROR;
    return DistributeIp6Packet(header, std::move(datagram));
  }
  const Ipv6ReceivedMessage received{.header = header, .chain = chain, .message = bytes, .link_flags = info.link_flags};
  switch (type) {
    case ICMP_V6_ECHO_REQUEST:
      // A request for another host, seen only because the link is promiscuous, is not ours to answer.
      if (bytes[1] == 0 && info.cast != Ipv6CastKind::kPromiscuous) AnswerEchoRequest(header, bytes);
      return;
    case ICMP_V6_ECHO_REPLY: return DistributeIp6Packet(header, std::move(datagram));
    case ICMP_V6_LISTENER_QUERY:
    case ICMP_V6_LISTENER_REPORT:
    case ICMP_V6_LISTENER_REPORT_2: return discovery->TakeMldMessage(received);
    case ICMP_V6_ROUTER_ADVERTISE:
    case ICMP_V6_NEIGHBOR_SOLICIT:
    case ICMP_V6_NEIGHBOR_ADVERTISE:
    case ICMP_V6_REDIRECT: return discovery->TakeNeighborMessage(received);
    default: return;
  }
}

void Ipv6ServiceRecord::AnswerEchoRequest(const Ipv6Header& request, Bytes message) {
  auto reply = Vector<uint8_t>::CopyOf(message);
  if (!reply) return;
  constexpr size_t kChecksumOffset = 2;
  (*reply)[0] = ICMP_V6_ECHO_REPLY;
  (*reply)[kChecksumOffset] = 0;
  (*reply)[kChecksumOffset + 1] = 0;
  Ipv6Head head{.destination = request.source, .next_header = kIpProtocolIcmpv6, .hop_limit = current_hop_limit};
  // A request to a group is answered from an address chosen for the asker.
  if (FindIp6OwnAddress(request.destination)) head.source = request.destination;
  Ignore(SendIp6Icmp(nullptr, head, {}, reply->View()));
}

// A path that cannot carry the minimum MTU gets fragment headers from now on. For a group there is a host route of
// its own, made once and reused.
void Ipv6ServiceRecord::NotePacketTooBig(const EFI_IPv6_ADDRESS& destination, uint32_t mtu) {
  if (mtu >= kMinimumLinkMtu) return;
  if (IsIpv6Multicast(destination)) {
    Ipv6RouteEntry* route = routes.FindIp6Route(destination);
    if (route != nullptr && route->prefix_length == kIpv6MaximumPrefix) {
      route->flags |= Ipv6RouteEntry::kPacketTooBig;
      return;
    }
    Ignore(routes.CreateIp6Route(destination, kIpv6MaximumPrefix, nullptr,
                                 Ipv6RouteEntry::kDirect | Ipv6RouteEntry::kPacketTooBig, false));
    return;
  }
  if (Ipv6RouteEntry* route = routes.FindIp6Route(destination)) route->flags |= Ipv6RouteEntry::kPacketTooBig;
}

}  // namespace lumvo::network::ipv6
