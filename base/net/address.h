// IPv4 and IPv6 addresses: their classes, masks and prefixes, and their texts. IPv4 addresses are numbers in host
// order here, as the IPv4 layer holds them; IPv6 addresses stay the 16 bytes of the wire.
#pragma once

#include <algorithm>
#include <bit>

#include "base/text/string.h"

namespace lumvo::inline base {

constexpr uint32_t Ipv4ToHost(const EFI_IPv4_ADDRESS& address) {
  return uint32_t{address.Addr[0]} << 24 | uint32_t{address.Addr[1]} << 16 | uint32_t{address.Addr[2]} << 8 |
         address.Addr[3];
}
constexpr EFI_IPv4_ADDRESS Ipv4ToNetwork(uint32_t address) {
  return {{static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
           static_cast<uint8_t>(address)}};
}

inline constexpr uint32_t kIpv4Broadcast = 0xFFFFFFFF;
inline constexpr uint32_t kIpv4MaximumPrefix = 32;
inline constexpr uint32_t kIpv4NotContiguous = kIpv4MaximumPrefix + 1;
// Longer prefixes, /31 and /32, have no subnet address and no broadcast address.
inline constexpr uint32_t kIpv4LargestSubnetWithBroadcast = 30;

// The prefix length of a contiguous mask, else kIpv4NotContiguous.
constexpr uint32_t GetIpv4PrefixLength(uint32_t mask) {
  const auto prefix = static_cast<uint32_t>(std::countl_one(mask));
  return prefix == kIpv4MaximumPrefix || mask << prefix == 0 ? prefix : kIpv4NotContiguous;
}

constexpr uint32_t Ipv4PrefixToMask(uint32_t prefix) {
  return prefix == 0 ? 0 : prefix >= kIpv4MaximumPrefix ? kIpv4Broadcast : ~(kIpv4Broadcast >> prefix);
}

// The prefix length of a contiguous mask in network order; 0 for one that is not contiguous.
constexpr uint32_t Ipv4MaskToPrefix(const EFI_IPv4_ADDRESS& mask) {
  const uint32_t prefix = GetIpv4PrefixLength(Ipv4ToHost(mask));
  return prefix == kIpv4NotContiguous ? 0 : prefix;
}

// By the address's top bits: A 0, B 10, C 110, D 1110 (multicast), E 1111.
enum class Ipv4AddressClass : uint8_t { kA = 1, kB, kC, kD, kE };
constexpr Ipv4AddressClass ClassifyIpv4Address(uint32_t address) {
  return static_cast<Ipv4AddressClass>(std::min(std::countl_one(address), 4) + 1);
}

constexpr bool IsIpv4Multicast(uint32_t address) { return ClassifyIpv4Address(address) == Ipv4AddressClass::kD; }

// Whether a host may have the address under the mask. Under a prefix of 30 or less the host part may be neither all
// zeros (the subnet) nor all ones (its broadcast); /31 and /32, and masks that are not contiguous, allow any.
constexpr bool IsIpv4UnicastInSubnet(uint32_t address, uint32_t mask) {
  if (address == 0 || address == kIpv4Broadcast) return false;
  if (GetIpv4PrefixLength(mask) > kIpv4LargestSubnetWithBroadcast) return true;
  const uint32_t host = address & ~mask;
  return host != 0 && host != ~mask;
}

// Whether a host of the address and mask may have the gateway: a unicast address of the mask's subnet, and under a
// prefix of 30 or less one of the address's own subnet; on /31 and /32 any other address may be the way out.
constexpr bool IsIpv4GatewayInSubnet(uint32_t gateway, uint32_t address, uint32_t mask) {
  if (!IsIpv4UnicastInSubnet(gateway, mask)) return false;
  return GetIpv4PrefixLength(mask) > kIpv4LargestSubnetWithBroadcast || (gateway & mask) == (address & mask);
}

// Whether an interface may take the address and mask: with no mask only 0.0.0.0 (no address), else a unicast address
// of classes A to C in its subnet under a contiguous mask.
constexpr bool IsValidIp4Station(uint32_t address, uint32_t mask) {
  if (mask == 0) return address == 0;
  if (GetIpv4PrefixLength(mask) == kIpv4NotContiguous) return false;
  if (ClassifyIpv4Address(address) > Ipv4AddressClass::kC) return false;
  return IsIpv4UnicastInSubnet(address, mask);
}

inline constexpr uint32_t kIpv6MaximumPrefix = 128;

// Whether the first length bits agree; never for a length above 128.
bool Ipv6PrefixesMatch(const EFI_IPv6_ADDRESS& first, const EFI_IPv6_ADDRESS& second, uint32_t length);

// The number of leading bits in which the two agree, 0 to 128.
uint32_t CommonIp6PrefixLength(const EFI_IPv6_ADDRESS& first, const EFI_IPv6_ADDRESS& second);

bool IsIpv6AddressZero(const EFI_IPv6_ADDRESS& address);
// fe80::/64.
bool IsIpv6AddressLinkLocal(const EFI_IPv6_ADDRESS& address);
constexpr bool IsIpv6Multicast(const EFI_IPv6_ADDRESS& address) { return address.Addr[0] == 0xFF; }
// Neither multicast, nor ::, nor ::1.
bool IsIpv6UsableUnicast(const EFI_IPv6_ADDRESS& address);

// The longest text of an address, eight groups of four digits and seven colons, with its terminator.
inline constexpr size_t kIpv6TextSize = 40;

// How an address is written. Groups are upper-case hexadecimal, and one run of zero groups becomes "::"; the other
// zero groups stay.
struct Ipv6TextStyle {
  bool four_digits = false;  // Each group with its leading zeros.
  size_t shortest_zero_run = 3;
  bool longest_zero_run = true;  // The first of the longest runs, else the first run that is long enough.
};
// What the layers print and log: the first longest run of three or more zero groups shortened, no leading zeros.
inline constexpr Ipv6TextStyle kLayerIpv6Text{};
// What the shell's IPv6 commands show: four digits to a group, and the first run of zero groups shortened, one alone
// too.
inline constexpr Ipv6TextStyle kShellIpv6Text{.four_digits = true, .shortest_zero_run = 1, .longest_zero_run = false};
// What the settings form lists: no leading zeros, and the first run shortened as in the shell.
inline constexpr Ipv6TextStyle kFormIpv6Text{.shortest_zero_run = 1, .longest_zero_run = false};

// EFI_BUFFER_TOO_SMALL when the text and its terminator do not fit.
Result<TerminatedText> FormatIpv6Text(const EFI_IPv6_ADDRESS& address, std::span<CHAR16> text,
                                      const Ipv6TextStyle& style = kLayerIpv6Text);

// Two upper-case digits for each byte of a MAC address, then, for a VLAN, '\' and its id in four digits.
Result<String> FormatMacText(Bytes mac_address, uint16_t vlan_id);

}  // namespace lumvo::inline base
