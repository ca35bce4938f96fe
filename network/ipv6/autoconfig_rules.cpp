// Builds addresses from advertised prefixes.
#include "network/ipv6/autoconfig_rules.h"

#include <algorithm>

#include "base/net/address.h"

namespace lumvo::network::ipv6 {

std::optional<EFI_IPv6_ADDRESS> MakeAutoconfiguredAddress(const EFI_IPv6_ADDRESS& prefix, uint32_t prefix_length,
                                                          std::span<const uint8_t> interface_id) {
  constexpr size_t kBitsPerByte = 8;
  if (prefix_length > kIpv6MaximumPrefix || prefix_length % kBitsPerByte != 0) return std::nullopt;
  if (prefix_length + kBitsPerByte * interface_id.size() != kIpv6MaximumPrefix) return std::nullopt;
  EFI_IPv6_ADDRESS address = prefix;
  std::ranges::copy(interface_id, address.Addr + prefix_length / kBitsPerByte);
  return address;
}

}  // namespace lumvo::network::ipv6
