// The IPv6 side of UDP: which source a child at :: sends from, the datagram that an ICMPv6 error quotes, and the
// message that tells a sender that nobody listens.
#include "firmware_core/network/udp/ipv6_family.h"

#include "base/memory/byte_writer.h"
#include "base/memory/pool.h"
#include "base/net/layer_utilities.h"

namespace lumvo::firmware_core::network::udp {
namespace {

constexpr uint8_t kIcmpv6FirstInformational = 128;  // Types below are errors.
constexpr size_t kIcmpv6HeaderSize = 8;             // Type, code, checksum and four bytes of the type's own.
constexpr size_t kMinimumMtu = 1280;
// An error holds as much of the offending datagram as keeps it within the minimum MTU.
constexpr size_t kLargestQuote = kMinimumMtu - Ipv6Header::kSize - kIcmpv6HeaderSize;
constexpr uint8_t kErrorHopLimit = 64;
constexpr size_t kQuotedHeaderLimit = 8;  // Extension headers walked in a quoted datagram before giving up.

bool IsWithinLink(const EFI_IPv6_ADDRESS& address) {
  constexpr uint8_t kScopeMask = 0x0F, kLinkScope = 2;
  return IsIpv6AddressLinkLocal(address) || (IsIpv6Multicast(address) && (address.Addr[1] & kScopeMask) <= kLinkScope);
}

}  // namespace

Udp6Family::Address Udp6Family::SourceFor(IpProtocol& ip, const ConfigData& configuration, const Address& destination) {
  if (!IsZero(Station(configuration))) return Station(configuration);
  IpModeData mode{};
  if (EFI_ERROR(ip.GetModeData(&ip, &mode, nullptr, nullptr))) return {};
  Address chosen{};
  uint32_t best = 0;
  bool found = false;
  const bool within_link = IsWithinLink(destination.bytes);
  for (const EFI_IP6_ADDRESS_INFO& info : std::span(mode.AddressList, mode.AddressList ? mode.AddressCount : 0)) {
    if (IsIpv6AddressLinkLocal(info.Address) != within_link) continue;
    const uint32_t common = CommonIp6PrefixLength(info.Address, destination.bytes);
    if (!found || common > best) {
      chosen = {info.Address};
      best = common;
      found = true;
    }
  }
  ReleaseIp6ModeLists(mode);
  return chosen;
}

std::optional<QuotedDatagram<Udp6Family::Address>> Udp6Family::ParseIcmpError(Bytes message) {
  ByteReader reader(message);
  const auto type = reader.Read<uint8_t>();
  if (!type || *type >= kIcmpv6FirstInformational || !reader.Seek(kIcmpv6HeaderSize)) return std::nullopt;
  const auto quoted = Ipv6Header::Parse(reader);
  if (!quoted) return std::nullopt;
  // The quoted datagram's own extension headers lie between its header and the ports.
  uint8_t next = quoted->next_header;
  for (size_t walked = 0; next != kIpProtocolUdp; ++walked) {
    if (walked == kQuotedHeaderLimit) return std::nullopt;
    const auto header = reader.Peek<std::array<uint8_t, 2>>();
    if (!header) return std::nullopt;
    size_t length = 0;
    switch (next) {
      case kIpProtocolHopByHopOptions:
      case kIpProtocolRouting:
      case kIpProtocolDestinationOptions: length = (size_t{(*header)[1]} + 1) * 8; break;
      case kIpProtocolAuthentication: length = (size_t{(*header)[1]} + 2) * 4; break;
      case kIpProtocolFragment: {
        // Only the first fragment holds the ports.
        const auto fragment = reader.Peek<std::array<uint8_t, 4>>();
        if (!fragment || ((*fragment)[2] << 8 | ((*fragment)[3] & 0xF8)) != 0) return std::nullopt;
        length = 8;
        break;
      }
      default: return std::nullopt;
    }
    next = (*header)[0];
    if (!reader.Skip(length)) return std::nullopt;
  }
  const auto source_port = reader.ReadBigEndian<uint16_t>();
  const auto destination_port = reader.ReadBigEndian<uint16_t>();
  if (!source_port || !destination_port) return std::nullopt;
  return QuotedDatagram<Address>{.source = {quoted->source},
                                 .destination = {quoted->destination},
                                 .source_port = *source_port,
                                 .destination_port = *destination_port};
}

// The checksum is computed here, as for UDP, so that any IPv6 layer can carry the message as it stands.
Result<void> Udp6Family::BuildPortUnreachable(const IpReceiveData& datagram, Buffer& bytes, IpOverrideData& override) {
  const size_t header_length = datagram.HeaderLength;
  const size_t quoted = std::min<size_t>(header_length + datagram.DataLength, kLargestQuote);
  bytes = TRY(Buffer::OfSize(kIcmpv6HeaderSize + quoted));
  const MutableBytes quote = MutableBytes(bytes).subspan(kIcmpv6HeaderSize);
  const size_t from_header = std::min(header_length, quoted);
  MemoryMove(quote.first(from_header), BytesAt(datagram.Header, from_header));
  GatherFragmentBytes(std::span(datagram.FragmentTable, datagram.FragmentCount), 0, quote.subspan(from_header));
  ByteWriter writer(bytes);
  writer.Write(ICMP_V6_DEST_UNREACHABLE).Write(ICMP_V6_PORT_UNREACHABLE);
  const uint16_t sum =
      CombineChecksums(SumIpv6PseudoHeader(datagram.Header->DestinationAddress, datagram.Header->SourceAddress,
                                           kIpProtocolIcmpv6, static_cast<uint32_t>(bytes.size())),
                       ChecksumBlock(bytes));
  writer.Write(ChecksumField(sum));
  override = {.Protocol = kIpProtocolIcmpv6, .HopLimit = kErrorHopLimit, .FlowLabel = 0};
  return {};
}

}  // namespace lumvo::firmware_core::network::udp
