// The one walk over an IPv6 datagram's extension headers, for what arrives, what is sent and what a child filters.
// It leaves a record of the chain that later steps read instead of walking again, and every header and option it
// reads must lie whole inside the bytes it is given.
#pragma once

#include <optional>

#include "base/memory/bytes.h"

namespace lumvo::network::ipv6 {

// The ICMPv6 parameter problem that a received chain draws: its code and the offset it points at, counted from the
// start of the IPv6 header.
struct Ipv6ParameterProblem {
  static constexpr uint8_t kErroneousField = 0;
  static constexpr uint8_t kUnrecognizedNextHeader = 1;
  static constexpr uint8_t kUnrecognizedOption = 2;

  uint8_t code = 0;
  uint32_t pointer = 0;
};

// Where the IPv6 header's own next-header byte is, as a former-header offset.
inline constexpr uint32_t kNextHeaderInIpv6Header = 0xFFFFFFFF;

struct Ipv6HeaderChain {
  // The protocol after the last extension header: what a child's default protocol is compared with.
  uint8_t last_header = 0;
  // Bytes of extension headers in front of the upper-layer data.
  uint32_t length = 0;
  // The hop-by-hop, destination options (before a routing header) and routing headers that every fragment repeats.
  uint32_t unfragmentable_length = 0;
  // Of a received fragment: where its fragment header begins, and the next-header byte that names it.
  bool fragmented = false;
  uint32_t fragment_offset = 0;
  uint32_t former_header_offset = kNextHeaderInIpv6Header;
  bool has_router_alert = false;
};

enum class Ipv6ChainUse : uint8_t {
  // Headers that a caller hands to the output: checked to be whole, no options examined, no messages.
  kSent,
  // A received datagram: options examined, and it stops at a fragment header, behind which lie the fragment's data.
  kReceived,
  // A reassembled datagram: as received, and a fragment header in it is a second one.
  kReassembled,
  // The quoted datagram of an ICMPv6 error, possibly cut short: its last known protocol, without messages.
  kQuoted,
};

struct Ipv6ChainRules {
  Ipv6ChainUse use = Ipv6ChainUse::kReceived;
  // No parameter problem is sent about a datagram to a multicast address, for the options whose rules say so.
  bool multicast_destination = false;
  // Beyond the protocols that the layer always knows, those that some child takes.
  bool (*accepted)(const void* context, uint8_t protocol) = nullptr;
  const void* context = nullptr;
};

// The chain, or nothing when it is to be dropped; then problem says what to tell the sender, if anything.
struct Ipv6ChainWalk {
  std::optional<Ipv6HeaderChain> chain;
  std::optional<Ipv6ParameterProblem> problem;
};

// Walks from the IPv6 header's next header over bytes, which are the payload (received) or the extension headers
// alone (sent).
Ipv6ChainWalk ValidateIp6ExtHeaders(uint8_t first_header, Bytes bytes, const Ipv6ChainRules& rules);

// TCP, UDP, ESP and ICMPv6, and what the rules' accepted adds.
bool IsIp6ProtocolAccepted(uint8_t protocol, const Ipv6ChainRules& rules);

}  // namespace lumvo::network::ipv6
