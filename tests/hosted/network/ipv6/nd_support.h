// Addresses and messages for the tests of neighbor discovery, written as the wire has them.
#pragma once

#include <vector>

#include "base/text/parse.h"
#include "network/ipv6/neighbor_messages.h"
#include "tests/support/check.h"

namespace lumvo::tests {

inline EFI_IPv6_ADDRESS Ip6(const char* text) { return Must(ParseAsciiIpv6(AsciiText(text))); }

inline void AppendAddress(std::vector<uint8_t>& bytes, const EFI_IPv6_ADDRESS& address) {
  bytes.insert(bytes.end(), std::begin(address.Addr), std::end(address.Addr));
}

inline std::vector<uint8_t> LinkOption(uint8_t type, network::ipv6::LinkAddress address) {
  std::vector<uint8_t> option{type, 1};
  option.insert(option.end(), address.begin(), address.end());
  return option;
}

inline std::vector<uint8_t> operator+(std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

}  // namespace lumvo::tests
