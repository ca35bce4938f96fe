// The UDP header in a datagram whose size the first input byte trims: what it accepts lies within the datagram, is
// written back to the same bytes, and takes a checksum that it then finds valid.
#include "base/net/udp_header.h"

#include "base/net/checksum.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

FUZZ(input) {
  if (input.empty()) return;
  const Bytes datagram = input.subspan(1);
  const size_t trimmed = datagram.size() - std::min<size_t>(input[0], datagram.size());
  ByteReader reader(datagram);
  const auto header = UdpHeader::Parse(reader, trimmed);
  if (!header) {
    Require(reader.Position() == 0);
    return;
  }
  Require(header->length >= UdpHeader::kSize && header->length <= trimmed);
  uint8_t written[UdpHeader::kSize];
  ByteWriter writer(written);
  Require(header->Write(writer).has_value() && BytesEqual(*writer.Finish(), datagram.first(UdpHeader::kSize)));

  // The pseudo header's sum stands in as the input's first byte pair; the payload is what the length covers.
  const uint16_t pseudo_sum = static_cast<uint16_t>(input[0] * 0x0101);
  const uint16_t payload_sum = ChecksumBlock(datagram.subspan(UdpHeader::kSize, header->PayloadLength()));
  UdpHeader sent = *header;
  sent.checksum = sent.ComputeChecksum(pseudo_sum, payload_sum);
  Require(sent.checksum != UdpHeader::kNoChecksum && sent.HasValidChecksum(pseudo_sum, payload_sum));
}

}  // namespace lumvo::tests
