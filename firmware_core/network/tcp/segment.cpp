// Parsing and writing the TCP header and its options, and checking a received segment's checksum across its pieces.
#include "firmware_core/network/tcp/segment.h"

#include <algorithm>

#include "base/memory/byte_writer.h"
#include "base/net/checksum.h"
#include "base/net/layer_utilities.h"

namespace lumvo::firmware_core::network::tcp {
namespace {

struct [[gnu::packed]] TcpWireHeader {
  uint16_t source_port;
  uint16_t destination_port;
  uint32_t sequence;
  uint32_t acknowledgment;
  uint8_t data_offset;  // The high four bits, in words.
  uint8_t flags;
  uint16_t window;
  uint16_t checksum;
  uint16_t urgent_pointer;
};
static_assert(sizeof(TcpWireHeader) == TcpHeader::kMinimumSize);
static_assert(offsetof(TcpWireHeader, checksum) == kTcpChecksumOffset);

constexpr uint8_t kOptionEnd = 0;
constexpr uint8_t kOptionNoOperation = 1;
constexpr uint8_t kOptionMaximumSegment = 2;
constexpr uint8_t kOptionWindowScale = 3;
constexpr uint8_t kMaximumSegmentLength = 4;
constexpr uint8_t kWindowScaleLength = 3;
constexpr size_t kWordSize = 4;
constexpr uint8_t kFlagMask = 0x3F;
constexpr uint16_t kWholeSum = 0xFFFF;

Result<void> ParseOptions(Bytes options, TcpHeader& header) {
  ByteReader reader(options);
  while (!reader.AtEnd()) {
    const auto kind = TRY(reader.Read<uint8_t>());
    if (kind == kOptionEnd) break;
    if (kind == kOptionNoOperation) continue;
    const auto length = TRY(reader.Read<uint8_t>());
    if (length < 2) return EFI_INVALID_PARAMETER;
    const Bytes body = TRY(reader.Take(length - 2));
    if (kind == kOptionMaximumSegment) {
      if (length != kMaximumSegmentLength) return EFI_INVALID_PARAMETER;
      header.maximum_segment = static_cast<uint16_t>(body[0] << 8 | body[1]);
    } else if (kind == kOptionWindowScale) {
      if (length != kWindowScaleLength) return EFI_INVALID_PARAMETER;
      header.window_scale = body[0];
    }
  }
  return {};
}

}  // namespace

Result<TcpHeader> TcpHeader::Parse(ByteReader& reader) {
  const auto wire = TRY(reader.Peek<TcpWireHeader>());
  const size_t length = size_t{static_cast<uint8_t>(wire.data_offset >> 4)} * kWordSize;
  if (length < kMinimumSize) return EFI_INVALID_PARAMETER;
  const Bytes whole = TRY(reader.Take(length));
  TcpHeader header{
      .source_port = std::byteswap(wire.source_port),
      .destination_port = std::byteswap(wire.destination_port),
      .sequence = std::byteswap(wire.sequence),
      .acknowledgment = std::byteswap(wire.acknowledgment),
      .flags = static_cast<uint8_t>(wire.flags & kFlagMask),
      .window = std::byteswap(wire.window),
      .checksum = wire.checksum,
      .urgent_pointer = std::byteswap(wire.urgent_pointer),
  };
  TRY(ParseOptions(whole.subspan(kMinimumSize), header));
  return header;
}

size_t TcpHeader::HeaderLength() const {
  return kMinimumSize + (maximum_segment ? kMaximumSegmentLength : 0) + (window_scale ? kWindowScaleLength + 1 : 0);
}

void TcpHeader::Write(MutableBytes destination) const {
  const size_t length = HeaderLength();
  ByteWriter writer(destination);
  writer.Write(TcpWireHeader{
      .source_port = std::byteswap(source_port),
      .destination_port = std::byteswap(destination_port),
      .sequence = std::byteswap(sequence),
      .acknowledgment = std::byteswap(acknowledgment),
      .data_offset = static_cast<uint8_t>(length / kWordSize << 4),
      .flags = flags,
      .window = std::byteswap(window),
      .checksum = checksum,
      .urgent_pointer = std::byteswap(urgent_pointer),
  });
  if (maximum_segment) {
    writer.Write(kOptionMaximumSegment).Write(kMaximumSegmentLength).WriteBigEndian(*maximum_segment);
  }
  if (window_scale)
    writer.Write(kOptionNoOperation).Write(kOptionWindowScale).Write(kWindowScaleLength).Write(*window_scale);
}

size_t ScatteredBytes::Copy(size_t from, MutableBytes destination) const {
  if (from >= length) return 0;
  const size_t count = std::min(destination.size(), length - from);
  return GatherFragmentBytes(pieces, offset + from, destination.first(count));
}

uint16_t SumPieces(std::span<const PacketFragment> pieces, size_t length) {
  uint16_t sum = 0;
  size_t offset = 0;
  for (const PacketFragment& piece : pieces) {
    if (offset == length) break;
    const size_t count = std::min<size_t>(piece.FragmentLength, length - offset);
    const uint16_t part = ChecksumBlock(BytesAt(piece.FragmentBuffer, count));
    sum = CombineChecksums(sum, offset % 2 == 0 ? part : std::byteswap(part));
    offset += count;
  }
  return sum;
}

Result<ReceivedSegment> ReadSegment(std::span<const PacketFragment> pieces, size_t length, uint16_t pseudo_header_sum) {
  size_t held = 0;
  for (const PacketFragment& piece : pieces) held += piece.FragmentLength;
  if (held < length || length < TcpHeader::kMinimumSize) return EFI_INVALID_PARAMETER;
  if (CombineChecksums(pseudo_header_sum, SumPieces(pieces, length)) != kWholeSum) return EFI_CRC_ERROR;
  uint8_t head[TcpHeader::kMaximumSize]{};
  const size_t gathered = GatherFragmentBytes(pieces, 0, MutableBytes(head).first(std::min(length, sizeof head)));
  ByteReader reader(Bytes(head).first(gathered));
  const TcpHeader header = TRY(TcpHeader::Parse(reader));
  const size_t header_length = reader.Position();
  return ReceivedSegment{.header = header,
                         .payload = {.pieces = pieces, .offset = header_length, .length = length - header_length}};
}

}  // namespace lumvo::firmware_core::network::tcp
