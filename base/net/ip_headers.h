// The IPv4 and IPv6 headers as records: parsed once from the wire, checked, with fields in host order, and written
// back from them.
#pragma once

#include "base/memory/byte_reader.h"
#include "base/memory/byte_writer.h"

namespace lumvo::inline base {

// The protocol numbers that the IP layers tell apart: IPv4's protocol field and IPv6's next headers.
enum IpProtocol : uint8_t {
  kIpProtocolHopByHopOptions = 0,
  kIpProtocolIcmp = 1,
  kIpProtocolIgmp = 2,
  kIpProtocolTcp = 6,
  kIpProtocolUdp = 17,
  kIpProtocolRouting = 43,
  kIpProtocolFragment = 44,
  kIpProtocolEncapsulatingSecurity = 50,
  kIpProtocolAuthentication = 51,
  kIpProtocolIcmpv6 = 58,
  kIpProtocolNoNextHeader = 59,
  kIpProtocolDestinationOptions = 60,
};

struct Ipv4Header {
  static constexpr uint8_t kVersion = 4;
  static constexpr size_t kMinimumSize = 20;
  static constexpr size_t kMaximumSize = 60;  // The header-length field counts words of four bytes in four bits.
  static constexpr uint8_t kDontFragment = 0b010;
  static constexpr uint8_t kMoreFragments = 0b001;
  static constexpr uint32_t kFragmentUnit = 8;
  static constexpr uint32_t kMaximumTotalLength = 0xFFFF;

  // The header and its options, or EFI_INVALID_PARAMETER for another version or a length field shorter than the
  // header; the reader's failure when it holds less than the header. Whether the datagram is all there, and its
  // checksum, are the receiver's to judge.
  static Result<Ipv4Header> Parse(ByteReader& reader);

  // Writes HeaderLength() bytes with the checksum computed, whatever the record's checksum says. EFI_INVALID_PARAMETER
  // for options that are not words, or too many, or a total length shorter than the header.
  Result<void> Write(ByteWriter& writer) const;

  size_t HeaderLength() const { return kMinimumSize + options.size(); }
  bool DontFragment() const { return (flags & kDontFragment) != 0; }
  bool MoreFragments() const { return (flags & kMoreFragments) != 0; }
  uint32_t FragmentOffsetInBytes() const { return uint32_t{fragment_offset} * kFragmentUnit; }
  bool IsFragment() const { return MoreFragments() || fragment_offset != 0; }

  uint8_t type_of_service = 0;
  uint16_t total_length = 0;
  uint16_t identification = 0;
  uint8_t flags = 0;             // Three bits: reserved, don't fragment, more fragments.
  uint16_t fragment_offset = 0;  // In units of eight bytes, thirteen bits.
  uint8_t time_to_live = 0;
  uint8_t protocol = 0;
  uint16_t checksum = 0;  // As received.
  uint32_t source = 0;
  uint32_t destination = 0;
  Bytes options;  // In the bytes that were parsed.
};

// Whether IPv4 options are well formed: every option lies whole inside them, and the routes are as a datagram
// received (its source route completed) or about to be sent (its source route not yet begun) must have them.
enum class Ipv4OptionsUse : bool { kSent, kReceived };
bool IsValidIp4Options(Bytes options, Ipv4OptionsUse use);

// The options that go with one piece of a fragmented datagram: all of them in the first, else those marked to be
// copied, padded with ends of options to whole words. EFI_INVALID_PARAMETER for an option that leaves the options,
// EFI_BUFFER_TOO_SMALL when the buffer cannot hold the result.
Result<Bytes> CopyIp4OptionsForPiece(Bytes options, bool first_piece, MutableBytes buffer);

struct Ipv6Header {
  static constexpr uint8_t kVersion = 6;
  static constexpr size_t kSize = 40;
  static constexpr uint32_t kFlowLabelMask = 0xFFFFF;

  // EFI_INVALID_PARAMETER for another version; the reader's failure when it holds less than the header.
  static Result<Ipv6Header> Parse(ByteReader& reader);

  // Writes kSize bytes; a flow label keeps its low 20 bits.
  void Write(ByteWriter& writer) const;

  uint8_t traffic_class = 0;
  uint32_t flow_label = 0;
  uint16_t payload_length = 0;  // What follows the header, extension headers included.
  uint8_t next_header = 0;
  uint8_t hop_limit = 0;
  EFI_IPv6_ADDRESS source{};
  EFI_IPv6_ADDRESS destination{};
};

}  // namespace lumvo::inline base
