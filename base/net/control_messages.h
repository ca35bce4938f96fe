// ICMPv4 and IGMP messages as records: checked whole, since each is the entire payload of its datagram, with fields in
// host order, and written back from them with the checksum computed.
#pragma once

#include <optional>

#include "base/net/ip_headers.h"

namespace lumvo::inline base {

enum Icmp4Type : uint8_t {
  kIcmp4EchoReply = 0,
  kIcmp4DestinationUnreachable = 3,
  kIcmp4SourceQuench = 4,
  kIcmp4Redirect = 5,
  kIcmp4EchoRequest = 8,
  kIcmp4TimeExceeded = 11,
  kIcmp4ParameterProblem = 12,
  kIcmp4Timestamp = 13,
  kIcmp4TimestampReply = 14,
  kIcmp4InformationRequest = 15,
  kIcmp4InformationReply = 16,
};

// What the IPv4 layer does with a type: answers or passes on queries, passes on errors with the datagram that they
// quote, and drops the rest.
enum class Icmp4Class : uint8_t { kInvalid, kQuery, kError };
Icmp4Class ClassifyIcmp4Type(uint8_t type);

struct Icmp4Message {
  static constexpr size_t kHeaderSize = 8;
  // An error quotes at least the offending datagram's header.
  static constexpr size_t kMinimumErrorSize = kHeaderSize + Ipv4Header::kMinimumSize;

  // The whole of the reader's rest as one message. EFI_INVALID_PARAMETER for a type of neither class, a query
  // shorter than its header, or an error shorter than kMinimumErrorSize or whose quoted header does not parse;
  // EFI_CRC_ERROR when the checksum is not 0 and does not sum the message to all ones (0 stands for none).
  static Result<Icmp4Message> Parse(ByteReader& reader);

  // Writes the header and the body with the checksum computed, whatever the record's checksum says.
  void Write(ByteWriter& writer) const;

  size_t Size() const { return kHeaderSize + body.size(); }
  Icmp4Class Class() const { return ClassifyIcmp4Type(type); }
  // Queries: the identifier and sequence number, read in network order.
  uint16_t Identifier() const { return static_cast<uint16_t>(rest_of_header >> 16); }
  uint16_t SequenceNumber() const { return static_cast<uint16_t>(rest_of_header); }
  // Redirects: the better first hop for the quoted destination, host order.
  uint32_t Gateway() const { return rest_of_header; }

  uint8_t type = 0;
  uint8_t code = 0;
  uint16_t checksum = 0;        // As received.
  uint32_t rest_of_header = 0;  // The four bytes whose meaning depends on the type, in network order as a number.
  Bytes body;                   // In the bytes that were parsed: an echo's data, or an error's quoted datagram.
  // Errors: the quoted header, and the quoted bytes behind it (its payload's start, such as the UDP ports).
  std::optional<Ipv4Header> quoted;
  Bytes quoted_payload;
};

enum IgmpType : uint8_t {
  kIgmpMembershipQuery = 0x11,
  kIgmpV1MembershipReport = 0x12,
  kIgmpV2MembershipReport = 0x16,
  kIgmpLeaveGroup = 0x17,
};

struct IgmpMessage {
  static constexpr size_t kSize = 8;
  // A query of this size or more comes from a version-3 querier, and carries the fields of Version3Query.
  static constexpr size_t kVersion3QueryMinimumSize = 12;

  // The whole of the reader's rest as one message. EFI_INVALID_PARAMETER when it is shorter than kSize, or is a
  // version-3 query whose sources leave it; EFI_CRC_ERROR when the message does not sum to all ones (IGMP has no
  // checksum of 0 that stands for none).
  static Result<IgmpMessage> Parse(ByteReader& reader);

  // Writes kSize bytes and the version-3 part with the checksum computed. EFI_INVALID_PARAMETER for a version-3 part
  // on another type than a query, or one that does not hold its own sources.
  Result<void> Write(ByteWriter& writer) const;

  // A query with a maximum response time of 0 comes from a version-1 querier.
  bool IsVersion1Query() const { return type == kIgmpMembershipQuery && max_response_time == 0 && version3.empty(); }

  uint8_t type = 0;
  uint8_t max_response_time = 0;  // In tenths of a second; a version-3 query gives a code that is the same below 128.
  uint16_t checksum = 0;          // As received.
  uint32_t group = 0;             // Host order; 0 in a general query.
  // A version-3 query's part behind the group, in the bytes that were parsed: flags, the query interval code, the
  // number of sources and the sources. Empty for every other message.
  Bytes version3;
};

}  // namespace lumvo::inline base
