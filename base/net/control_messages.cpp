// Parsing and writing ICMPv4 and IGMP messages.
#include "base/net/control_messages.h"

#include "base/net/checksum.h"

namespace lumvo::inline base {
namespace {

// The first eight bytes of every ICMPv4 and IGMP message: type, a byte of the type's, checksum and a word of the
// type's.
struct [[gnu::packed]] ControlWireHeader {
  uint8_t type;
  uint8_t code;
  uint16_t checksum;
  uint32_t rest;
};
static_assert(sizeof(ControlWireHeader) == Icmp4Message::kHeaderSize &&
              sizeof(ControlWireHeader) == IgmpMessage::kSize);

constexpr uint16_t kWholeSum = 0xFFFF;
constexpr size_t kSourceCountOffset = 2;  // In the version-3 part, behind the flags and the interval code.
constexpr size_t kSourcesOffset = 4;
constexpr size_t kIpv4AddressSize = 4;

// Writes a header and body with the checksum over both; the body follows at an even offset, so that the sums join.
void WriteControlMessage(ByteWriter& writer, ControlWireHeader header, Bytes body) {
  header.checksum = 0;
  header.checksum = ChecksumField(CombineChecksums(ChecksumBlock(BytesOf(header)), ChecksumBlock(body)));
  writer.Write(header).WriteBytes(body);
}

// Whether a version-3 query's part holds the sources that it counts; what follows them is summed and ignored.
bool HoldsItsSources(Bytes version3) {
  const auto count = ReadAt<uint16_t>(version3, kSourceCountOffset);
  return count && version3.size() >= kSourcesOffset + size_t{std::byteswap(*count)} * kIpv4AddressSize;
}

}  // namespace

Icmp4Class ClassifyIcmp4Type(uint8_t type) {
  switch (type) {
    case kIcmp4EchoReply:
    case kIcmp4EchoRequest:
    case kIcmp4Timestamp:
    case kIcmp4InformationRequest:
    case kIcmp4InformationReply: return Icmp4Class::kQuery;
    case kIcmp4DestinationUnreachable:
    case kIcmp4SourceQuench:
    case kIcmp4Redirect:
    case kIcmp4TimeExceeded:
    case kIcmp4ParameterProblem: return Icmp4Class::kError;
    // A timestamp reply is not taken: the IPv4 layer sends no timestamp requests.
    default: return Icmp4Class::kInvalid;
  }
}

Result<Icmp4Message> Icmp4Message::Parse(ByteReader& reader) {
  const Bytes message = reader.Rest();
  const auto wire = ReadAt<ControlWireHeader>(message, 0);
  const Icmp4Class type_class = wire ? ClassifyIcmp4Type(wire->type) : Icmp4Class::kInvalid;
  if (type_class == Icmp4Class::kInvalid) return EFI_INVALID_PARAMETER;
  if (type_class == Icmp4Class::kError && message.size() < kMinimumErrorSize) return EFI_INVALID_PARAMETER;
  if (wire->checksum != 0 && ChecksumBlock(message) != kWholeSum) return EFI_CRC_ERROR;
  Icmp4Message parsed{
      .type = wire->type,
      .code = wire->code,
      .checksum = std::byteswap(wire->checksum),
      .rest_of_header = std::byteswap(wire->rest),
      .body = message.subspan(kHeaderSize),
  };
  if (type_class == Icmp4Class::kError) {
    ByteReader quoted(parsed.body);
    parsed.quoted = TRY(Ipv4Header::Parse(quoted));
    parsed.quoted_payload = quoted.Rest();
  }
  TRY(reader.Skip(message.size()));
  return parsed;
}

void Icmp4Message::Write(ByteWriter& writer) const {
  WriteControlMessage(writer, {type, code, 0, std::byteswap(rest_of_header)}, body);
}

Result<IgmpMessage> IgmpMessage::Parse(ByteReader& reader) {
  const Bytes message = reader.Rest();
  const auto wire = TRY(ReadAt<ControlWireHeader>(message, 0));
  Bytes version3;
  if (wire.type == kIgmpMembershipQuery && message.size() > kSize) {
    version3 = message.subspan(kSize);
    if (message.size() < kVersion3QueryMinimumSize || !HoldsItsSources(version3)) return EFI_INVALID_PARAMETER;
  }
  if (ChecksumBlock(message) != kWholeSum) return EFI_CRC_ERROR;
  // Other messages may carry bytes behind the eight that they define; those are summed, and otherwise ignored.
  TRY(reader.Skip(message.size()));
  return IgmpMessage{
      .type = wire.type,
      .max_response_time = wire.code,
      .checksum = std::byteswap(wire.checksum),
      .group = std::byteswap(wire.rest),
      .version3 = version3,
  };
}

Result<void> IgmpMessage::Write(ByteWriter& writer) const {
  if (!version3.empty() && (type != kIgmpMembershipQuery || !HoldsItsSources(version3))) return EFI_INVALID_PARAMETER;
  WriteControlMessage(writer, {type, max_response_time, 0, std::byteswap(group)}, version3);
  return {};
}

}  // namespace lumvo::inline base
