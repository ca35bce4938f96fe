// An ICMPv6 message read as UDP over IPv6 reads an error about one of its datagrams: whatever the quoted chain of
// extension headers holds, the walk ends, and only errors give ports.
#include "firmware_core/network/udp/ipv6_family.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

FUZZ(input) {
  const auto quoted = firmware_core::network::udp::Udp6Family::ParseIcmpError(input);
  if (quoted) Require(!input.empty() && input[0] < 128 && input.size() >= 8 + 40 + 4);
}

}  // namespace lumvo::tests
