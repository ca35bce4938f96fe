// The arithmetic of stateless autoconfiguration and of the neighbor timers: the lifetime that a refreshed prefix
// keeps, the address that a prefix and the interface identifier make, the length that an address without one takes,
// and times converted to ticks in 64 bits, so that values from an advertisement cannot wrap them.
#pragma once

#include <optional>
#include <span>

#include "uefi/types.h"

namespace lumvo::network::ipv6 {

inline constexpr uint32_t kInfiniteLifetime = 0xFFFFFFFF;
// A refreshed prefix may not be cut below two hours by an advertisement that nobody authenticated.
inline constexpr uint32_t kPrefixLifetimeFloor = 7200;
inline constexpr uint8_t kDefaultPrefixLength = 64;
inline constexpr uint32_t kTickMilliseconds = 100;
inline constexpr uint32_t kNeverExpires = 0xFFFFFFFF;

// The valid lifetime that an autonomous prefix keeps when an advertisement refreshes it with `received` while
// `remaining` seconds are left.
constexpr uint32_t RefreshedValidLifetime(uint32_t received, uint32_t remaining) {
  if (received > kPrefixLifetimeFloor || received > remaining) return received;
  if (remaining > kPrefixLifetimeFloor) return kPrefixLifetimeFloor;
  return remaining;
}

// The prefix's first bits with the identifier behind them, when together they are the 128 bits of an address.
std::optional<EFI_IPv6_ADDRESS> MakeAutoconfiguredAddress(const EFI_IPv6_ADDRESS& prefix, uint32_t prefix_length,
                                                          std::span<const uint8_t> interface_id);

// Ticks of 100 ms that a time in milliseconds lasts, rounded up and held at the top of 32 bits, below "never".
constexpr uint32_t MillisecondsToTicks(uint64_t milliseconds) {
  const uint64_t ticks = (milliseconds + kTickMilliseconds - 1) / kTickMilliseconds;
  return ticks >= kNeverExpires ? kNeverExpires - 1 : static_cast<uint32_t>(ticks);
}

// The reachable time that RFC 4861 draws from the base: uniformly 0.5 to 1.5 times it, from a 32-bit draw, held
// at the top of 32 bits for an advertised base that large.
constexpr uint32_t DrawReachableTime(uint32_t base_milliseconds, uint32_t random) {
  const uint64_t drawn = base_milliseconds / 2 + (uint64_t{base_milliseconds} * random >> 32);
  return drawn > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(drawn);
}

// The delay, in ticks, before a new address joins its solicited-node group: 0 to 999 ms.
constexpr uint32_t DelayedJoinTicks(uint32_t random) {
  return static_cast<uint32_t>(uint64_t{random} * 1000 >> 32) / kTickMilliseconds;
}

// The ticks before the first duplicate address detection solicitation: 0.2 s to 1 s.
constexpr uint32_t FirstDadSolicitationTicks(uint32_t random) { return 2 * (1 + random % 5); }

}  // namespace lumvo::network::ipv6
