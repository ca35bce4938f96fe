// Parsing and writing the IPv4 and IPv6 headers.
#include "base/net/ip_headers.h"

#include "base/net/checksum.h"

namespace lumvo::inline base {
namespace {

constexpr uint8_t kIpv4WordSize = 4;
constexpr uint16_t kFragmentOffsetMask = 0x1FFF;
constexpr uint32_t kFlagsShift = 13;

// The fixed part of the IPv4 header as the wire has it.
struct [[gnu::packed]] Ipv4WireHeader {
  uint8_t version_and_length;
  uint8_t type_of_service;
  uint16_t total_length;
  uint16_t identification;
  uint16_t flags_and_offset;
  uint8_t time_to_live;
  uint8_t protocol;
  uint16_t checksum;
  uint32_t source;
  uint32_t destination;
};
static_assert(sizeof(Ipv4WireHeader) == Ipv4Header::kMinimumSize);

struct [[gnu::packed]] Ipv6WireHeader {
  uint32_t version_class_and_flow;
  uint16_t payload_length;
  uint8_t next_header;
  uint8_t hop_limit;
  EFI_IPv6_ADDRESS source;
  EFI_IPv6_ADDRESS destination;
};
static_assert(sizeof(Ipv6WireHeader) == Ipv6Header::kSize);

}  // namespace

Result<Ipv4Header> Ipv4Header::Parse(ByteReader& reader) {
  const auto wire = TRY(reader.Peek<Ipv4WireHeader>());
  const size_t header_length = static_cast<size_t>(wire.version_and_length & 0x0F) * kIpv4WordSize;
  if (wire.version_and_length >> 4 != kVersion || header_length < kMinimumSize) return EFI_INVALID_PARAMETER;
  if (std::byteswap(wire.total_length) < header_length) return EFI_INVALID_PARAMETER;
  const Bytes header = TRY(reader.Take(header_length));
  const uint16_t flags_and_offset = std::byteswap(wire.flags_and_offset);
  return Ipv4Header{
      .type_of_service = wire.type_of_service,
      .total_length = std::byteswap(wire.total_length),
      .identification = std::byteswap(wire.identification),
      .flags = static_cast<uint8_t>(flags_and_offset >> kFlagsShift),
      .fragment_offset = static_cast<uint16_t>(flags_and_offset & kFragmentOffsetMask),
      .time_to_live = wire.time_to_live,
      .protocol = wire.protocol,
      .checksum = std::byteswap(wire.checksum),
      .source = std::byteswap(wire.source),
      .destination = std::byteswap(wire.destination),
      .options = header.subspan(kMinimumSize),
  };
}

Result<void> Ipv4Header::Write(ByteWriter& writer) const {
  if (options.size() % kIpv4WordSize != 0 || HeaderLength() > kMaximumSize || total_length < HeaderLength()) {
    return EFI_INVALID_PARAMETER;
  }
  Ipv4WireHeader wire{
      .version_and_length = static_cast<uint8_t>(kVersion << 4 | HeaderLength() / kIpv4WordSize),
      .type_of_service = type_of_service,
      .total_length = std::byteswap(total_length),
      .identification = std::byteswap(identification),
      .flags_and_offset = std::byteswap(
          static_cast<uint16_t>((flags & 0b111) << kFlagsShift | (fragment_offset & kFragmentOffsetMask))),
      .time_to_live = time_to_live,
      .protocol = protocol,
      .checksum = 0,
      .source = std::byteswap(source),
      .destination = std::byteswap(destination),
  };
  // The options are whole words, so their sum joins the fixed part's as it is.
  wire.checksum = ChecksumField(CombineChecksums(ChecksumBlock(BytesOf(wire)), ChecksumBlock(options)));
  writer.Write(wire).WriteBytes(options);
  return {};
}

namespace {

enum : uint8_t {
  kOptionEnd = 0,
  kOptionNoOperation = 1,
  kOptionRecordRoute = 7,
  kOptionLooseSourceRoute = 0x83,
  kOptionStrictSourceRoute = 0x89,
};
constexpr uint8_t kOptionCopied = 0x80;
constexpr size_t kRouteHeaderSize = 3;  // Type, length and pointer, before the addresses.
constexpr size_t kFirstRouteSlot = 4;   // The pointer counts from 1, and the first address follows the header.
constexpr size_t kShortestOption = 2;

// An option of type and length as it lies in the options, or EFI_INVALID_PARAMETER when its length byte or its end
// lies outside them.
Result<Bytes> NextIp4Option(ByteReader& reader) {
  const auto type = TRY(reader.Peek<uint8_t>());
  if (type == kOptionEnd || type == kOptionNoOperation) return reader.Take(1);
  const Bytes rest = reader.Rest();
  if (rest.size() < kShortestOption || rest[1] < kShortestOption) return EFI_INVALID_PARAMETER;
  return reader.Take(rest[1]);
}

bool IsValidRoute(Bytes option, Ipv4OptionsUse use) {
  const size_t length = option.size();
  if (length < kRouteHeaderSize || (length - kRouteHeaderSize) % kIpv4WordSize != 0) return false;
  const size_t pointer = option[2];
  if (pointer > length + 1 || pointer % kIpv4WordSize != 0) return false;
  if (option[0] == kOptionRecordRoute) return true;
  return use == Ipv4OptionsUse::kReceived ? pointer == length + 1 : pointer == kFirstRouteSlot;
}

}  // namespace

bool IsValidIp4Options(Bytes options, Ipv4OptionsUse use) {
  ByteReader reader(options);
  while (!reader.AtEnd()) {
    const auto option = NextIp4Option(reader);
    if (!option) return false;
    switch ((*option)[0]) {
      case kOptionEnd: return true;
      case kOptionRecordRoute:
      case kOptionLooseSourceRoute:
      case kOptionStrictSourceRoute:
        if (!IsValidRoute(*option, use)) return false;
        break;
      default: break;
    }
  }
  return true;
}

Result<Bytes> CopyIp4OptionsForPiece(Bytes options, bool first_piece, MutableBytes buffer) {
  ByteWriter writer(buffer);
  ByteReader reader(options);
  while (!reader.AtEnd()) {
    const Bytes option = TRY(NextIp4Option(reader));
    if (option[0] == kOptionEnd) break;
    if (option[0] == kOptionNoOperation || first_piece || (option[0] & kOptionCopied) != 0) writer.WriteBytes(option);
  }
  constexpr uint8_t kPadding[kIpv4WordSize] = {};
  writer.WriteBytes(std::span(kPadding).first(-writer.Position() % kIpv4WordSize));
  return TRY(writer.Finish());
}

Result<Ipv6Header> Ipv6Header::Parse(ByteReader& reader) {
  const auto wire = TRY(reader.Peek<Ipv6WireHeader>());
  const uint32_t first_word = std::byteswap(wire.version_class_and_flow);
  if (first_word >> 28 != kVersion) return EFI_INVALID_PARAMETER;
  TRY(reader.Skip(kSize));
  return Ipv6Header{
      .traffic_class = static_cast<uint8_t>(first_word >> 20),
      .flow_label = first_word & kFlowLabelMask,
      .payload_length = std::byteswap(wire.payload_length),
      .next_header = wire.next_header,
      .hop_limit = wire.hop_limit,
      .source = wire.source,
      .destination = wire.destination,
  };
}

void Ipv6Header::Write(ByteWriter& writer) const {
  const uint32_t first_word = uint32_t{kVersion} << 28 | uint32_t{traffic_class} << 20 | (flow_label & kFlowLabelMask);
  writer.Write(Ipv6WireHeader{
      .version_class_and_flow = std::byteswap(first_word),
      .payload_length = std::byteswap(payload_length),
      .next_header = next_header,
      .hop_limit = hop_limit,
      .source = source,
      .destination = destination,
  });
}

}  // namespace lumvo::inline base
