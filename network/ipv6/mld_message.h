// Multicast listener discovery (version 1) messages as records: a query, report or done is exactly its 24 bytes and
// more only for the later version's query, which a version-1 listener reads as a general or specific query.
#pragma once

#include "base/memory/byte_writer.h"
#include "base/result/result.h"

namespace lumvo::network::ipv6 {

enum MldMessageType : uint8_t {
  kMldQueryType = 130,
  kMldReportType = 131,
  kMldDoneType = 132,
  kMldVersion2ReportType = 143,
};

struct MldMessage {
  static constexpr size_t kSize = 24;

  // EFI_INVALID_PARAMETER for fewer than 24 bytes or another type. The checksum is the input path's to check.
  static Result<MldMessage> Parse(Bytes message);

  // Writes kSize bytes with the checksum over the pseudo header of source, destination and the message.
  Result<void> Write(ByteWriter& writer, const EFI_IPv6_ADDRESS& source, const EFI_IPv6_ADDRESS& destination) const;

  uint8_t type = 0;
  uint16_t maximum_response_delay = 0;  // Milliseconds, in queries.
  EFI_IPv6_ADDRESS group{};             // Unspecified in a general query.
};

// The hop-by-hop header in front of every message the node sends: ICMPv6 next, a router alert for MLD and padding.
inline constexpr uint8_t kMldHopByHopHeader[] = {0x3A, 0x00, 0x05, 0x02, 0x00, 0x00, 0x01, 0x00};
inline constexpr uint8_t kMldHopLimit = 1;

// The timer of one group after a query: 0 with a report due at once, else whole seconds from 0 to the delay's. A
// group already waiting no longer than that keeps its timer. `random` is a fresh draw.
struct MldTimerChange {
  bool changed;
  bool report_now;
  uint32_t timer;
};
MldTimerChange ReviseMldTimer(uint32_t timer, uint16_t maximum_response_delay, uint32_t random);

}  // namespace lumvo::network::ipv6
