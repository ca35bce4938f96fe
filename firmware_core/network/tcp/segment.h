// The TCP header as a record, with the two options that this stack speaks (the maximum segment size and the window
// scale), parsed once from a segment whose checksum has been checked, and written back from it.
#pragma once

#include <optional>

#include "base/memory/byte_reader.h"
#include "base/net/packet_buffer.h"

namespace lumvo::firmware_core::network::tcp {

struct TcpHeader {
  static constexpr size_t kMinimumSize = 20;
  static constexpr size_t kMaximumSize = 60;  // The data offset counts words of four bytes in four bits.
  // What Write puts behind the fixed header at most: the segment size, a no-operation and the window scale.
  static constexpr size_t kLargestWritten = kMinimumSize + 8;
  static constexpr uint8_t kLargestWindowScale = 14;

  static constexpr uint8_t kFin = 0x01;
  static constexpr uint8_t kSyn = 0x02;
  static constexpr uint8_t kReset = 0x04;
  static constexpr uint8_t kPush = 0x08;
  static constexpr uint8_t kAck = 0x10;
  static constexpr uint8_t kUrgent = 0x20;

  // The header and its options. EFI_INVALID_PARAMETER for a data offset below the fixed header, for an option that
  // leaves the header or has a length of less than two, and for a known option of the wrong length; the reader's
  // failure when it holds less than the header says. Options that this stack does not speak are skipped.
  static Result<TcpHeader> Parse(ByteReader& reader);

  // Writes HeaderLength() bytes, the checksum field as the record has it.
  void Write(MutableBytes destination) const;

  size_t HeaderLength() const;
  bool Has(uint8_t flag) const { return (flags & flag) != 0; }

  uint16_t source_port = 0;
  uint16_t destination_port = 0;
  uint32_t sequence = 0;
  uint32_t acknowledgment = 0;
  uint8_t flags = 0;
  uint16_t window = 0;
  uint16_t checksum = 0;  // In the order of the wire's bytes, as the checksum helpers sum them.
  uint16_t urgent_pointer = 0;
  std::optional<uint16_t> maximum_segment;
  std::optional<uint8_t> window_scale;  // As sent; a receiver takes no more than kLargestWindowScale.
};

// The offset of the checksum field in the header.
inline constexpr size_t kTcpChecksumOffset = 16;

// Bytes that lie in pieces, as the IP layers deliver them: length bytes from an offset of the pieces.
struct ScatteredBytes {
  // Copies what there is of the destination from an offset of these bytes and gives the count copied.
  size_t Copy(size_t from, MutableBytes destination) const;

  std::span<const PacketFragment> pieces;
  size_t offset = 0;
  size_t length = 0;
};

// A received segment whose checksum held: its header, and its payload in the IP layer's pieces.
struct ReceivedSegment {
  TcpHeader header;
  ScatteredBytes payload;
};

// Checks a segment of length bytes in pieces against the sum of the IP layer's pseudo header for it, and parses its
// header. EFI_CRC_ERROR for a checksum that does not hold, else Parse's failures.
Result<ReceivedSegment> ReadSegment(std::span<const PacketFragment> pieces, size_t length, uint16_t pseudo_header_sum);

// The sum of the bytes of pieces, a piece that begins at an odd offset having its words shifted by a byte.
uint16_t SumPieces(std::span<const PacketFragment> pieces, size_t length);

}  // namespace lumvo::firmware_core::network::tcp
