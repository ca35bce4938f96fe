// The UDP header as a record, checked against the datagram that carries it, and its checksum over a pseudo header.
#pragma once

#include "base/memory/byte_reader.h"
#include "base/memory/byte_writer.h"

namespace lumvo::inline base {

struct UdpHeader {
  static constexpr size_t kSize = 8;
  static constexpr uint16_t kNoChecksum = 0;

  // The header at the start of a datagram of datagram_size bytes (what the IP layer delivered, which may hold padding
  // behind it). EFI_INVALID_PARAMETER when the length field is below the header or above the datagram; the reader's
  // failure when it holds less than the header.
  static Result<UdpHeader> Parse(ByteReader& reader, size_t datagram_size);

  // Writes kSize bytes; EFI_INVALID_PARAMETER for a length below the header.
  Result<void> Write(ByteWriter& writer) const;

  size_t PayloadLength() const { return length - kSize; }

  // The checksum field for this header: pseudo_header_sum is the IP layer's pseudo header for this length, and
  // payload_sum the sum over the payload's PayloadLength() bytes. A computed 0 goes out as 0xFFFF, since 0 stands for
  // none.
  uint16_t ComputeChecksum(uint16_t pseudo_header_sum, uint16_t payload_sum) const;
  // Whether the received checksum holds; a checksum of 0 means that the sender computed none, and passes.
  bool HasValidChecksum(uint16_t pseudo_header_sum, uint16_t payload_sum) const;

  uint16_t source_port = 0;
  uint16_t destination_port = 0;
  uint16_t length = 0;  // Of the header and the payload.
  uint16_t checksum = kNoChecksum;
};

}  // namespace lumvo::inline base
