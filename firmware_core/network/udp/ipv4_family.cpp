// ICMP for UDP over IPv4: the datagram that an error quotes, and the message that tells a sender that nobody listens.
#include "firmware_core/network/udp/ipv4_family.h"

#include "base/net/control_messages.h"
#include "base/net/layer_utilities.h"

namespace lumvo::firmware_core::network::udp {
namespace {

constexpr uint8_t kDefaultTimeToLive = 64;
constexpr size_t kQuotedDatagramBytes = 8;  // Of the datagram that a port-unreachable message quotes.
constexpr uint8_t kPortUnreachable = 3;

}  // namespace

std::optional<QuotedDatagram<Udp4Family::Address>> Udp4Family::ParseIcmpError(Bytes bytes) {
  ByteReader reader(bytes);
  const auto message = Icmp4Message::Parse(reader);
  if (!message || message->Class() != Icmp4Class::kError || !message->quoted ||
      message->quoted->protocol != kIpProtocolUdp || message->quoted_payload.size() < 2 * sizeof(uint16_t))
    return std::nullopt;
  return QuotedDatagram<Address>{
      .source = message->quoted->source,
      .destination = message->quoted->destination,
      .source_port = std::byteswap(*ReadAt<uint16_t>(message->quoted_payload, 0)),
      .destination_port = std::byteswap(*ReadAt<uint16_t>(message->quoted_payload, sizeof(uint16_t))),
  };
}

Result<void> Udp4Family::BuildPortUnreachable(const IpReceiveData& datagram, Buffer& bytes, IpOverrideData& override) {
  const EFI_IP4_HEADER& header = *datagram.Header;
  const size_t header_length = std::min<size_t>(datagram.HeaderLength, Ipv4Header::kMaximumSize);
  uint8_t quoted[Ipv4Header::kMaximumSize + kQuotedDatagramBytes]{};
  MemoryMove(MutableBytes(quoted).first(header_length), BytesAt(&header, header_length));
  const size_t data_length = GatherFragmentBytes(std::span(datagram.FragmentTable, datagram.FragmentCount), 0,
                                                 MutableBytes(quoted).subspan(header_length, kQuotedDatagramBytes));
  const Icmp4Message message{.type = kIcmp4DestinationUnreachable,
                             .code = kPortUnreachable,
                             .body = Bytes(quoted).first(header_length + data_length)};
  bytes = TRY(Buffer::OfSize(message.Size()));
  ByteWriter writer(bytes);
  message.Write(writer);
  override = {.SourceAddress = header.DestinationAddress,
              .GatewayAddress = {},
              .Protocol = kIpProtocolIcmp,
              .TypeOfService = 0,
              .TimeToLive = kDefaultTimeToLive,
              .DoNotFragment = false};
  return {};
}

}  // namespace lumvo::firmware_core::network::udp
