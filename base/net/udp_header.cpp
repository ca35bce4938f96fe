// Parsing and writing the UDP header and its checksum.
#include "base/net/udp_header.h"

#include "base/net/checksum.h"

namespace lumvo::inline base {
namespace {

struct [[gnu::packed]] UdpWireHeader {
  uint16_t source_port;
  uint16_t destination_port;
  uint16_t length;
  uint16_t checksum;
};
static_assert(sizeof(UdpWireHeader) == UdpHeader::kSize);

constexpr uint16_t kWholeSum = 0xFFFF;

}  // namespace

Result<UdpHeader> UdpHeader::Parse(ByteReader& reader, size_t datagram_size) {
  const auto wire = TRY(reader.Peek<UdpWireHeader>());
  const uint16_t length = std::byteswap(wire.length);
  if (length < kSize || length > datagram_size) return EFI_INVALID_PARAMETER;
  TRY(reader.Skip(kSize));
  return UdpHeader{
      .source_port = std::byteswap(wire.source_port),
      .destination_port = std::byteswap(wire.destination_port),
      .length = length,
      .checksum = std::byteswap(wire.checksum),
  };
}

Result<void> UdpHeader::Write(ByteWriter& writer) const {
  if (length < kSize) return EFI_INVALID_PARAMETER;
  writer.Write(UdpWireHeader{
      .source_port = std::byteswap(source_port),
      .destination_port = std::byteswap(destination_port),
      .length = std::byteswap(length),
      .checksum = std::byteswap(checksum),
  });
  return {};
}

uint16_t UdpHeader::ComputeChecksum(uint16_t pseudo_header_sum, uint16_t payload_sum) const {
  const UdpWireHeader wire{std::byteswap(source_port), std::byteswap(destination_port), std::byteswap(length),
                           kNoChecksum};
  const uint16_t sum = CombineChecksums(pseudo_header_sum, CombineChecksums(ChecksumBlock(BytesOf(wire)), payload_sum));
  const uint16_t field = std::byteswap(ChecksumField(sum));
  return field == kNoChecksum ? uint16_t{0xFFFF} : field;
}

bool UdpHeader::HasValidChecksum(uint16_t pseudo_header_sum, uint16_t payload_sum) const {
  if (checksum == kNoChecksum) return true;
  const UdpWireHeader wire{std::byteswap(source_port), std::byteswap(destination_port), std::byteswap(length),
                           std::byteswap(checksum)};
  return CombineChecksums(pseudo_header_sum, CombineChecksums(ChecksumBlock(BytesOf(wire)), payload_sum)) == kWholeSum;
}

}  // namespace lumvo::inline base
