// Chains of IPv6 extension headers, whatever their bytes: the first byte is the IPv6 header's next header, the second
// picks the walk's use and the destination's kind, the rest are the headers and data. A chain that is recorded lies
// inside the bytes, and a problem points inside the datagram.
#include "network/ipv6/extension_headers.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

using network::ipv6::Ipv6ChainRules;
using network::ipv6::Ipv6ChainUse;

FUZZ(input) {
  if (input.size() < 2) return;
  const Bytes bytes = input.subspan(2);
  const Ipv6ChainRules rules{.use = static_cast<Ipv6ChainUse>(input[1] % 4),
                             .multicast_destination = (input[1] & 4) != 0};
  const auto walk = network::ipv6::ValidateIp6ExtHeaders(input[0], bytes, rules);
  if (walk.chain) {
    Require(!walk.problem.has_value());
    Require(walk.chain->length <= bytes.size() && walk.chain->unfragmentable_length <= walk.chain->length);
    if (walk.chain->fragmented) Require(walk.chain->fragment_offset + 8 <= bytes.size());
  }
  if (walk.problem) {
    Require(rules.use == Ipv6ChainUse::kReceived || rules.use == Ipv6ChainUse::kReassembled);
    Require(walk.problem->pointer < 40 + bytes.size());
  }
}

}  // namespace lumvo::tests
