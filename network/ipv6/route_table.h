// The routes of a service: a bucket for each prefix length, searched from the longest, and a small cache of the
// next hop chosen for each destination and source. Pure bookkeeping; the service decides what goes in.
#pragma once

#include <optional>

#include "base/containers/function_view.h"
#include "base/containers/list.h"
#include "base/containers/vector.h"
#include "base/result/result.h"
#include "uefi/protocol/ip6.h"
#include "uefi/types.h"

namespace lumvo::network::ipv6 {

struct Ipv6RouteEntry : ListNode<> {
  static constexpr uint32_t kDirect = 1 << 0;
  static constexpr uint32_t kPacketTooBig = 1 << 4;

  bool IsDirect() const { return (flags & kDirect) != 0; }

  uint32_t flags = 0;
  uint8_t prefix_length = 0;
  EFI_IPv6_ADDRESS destination{};  // Kept as given; only its prefix counts.
  EFI_IPv6_ADDRESS next_hop{};     // Unspecified for a direct route.
};

struct Ipv6RouteCacheEntry : ListNode<> {
  const Ipv6RouteEntry* route = nullptr;  // What it was made from; null for a redirect's.
  EFI_IPv6_ADDRESS destination{};
  EFI_IPv6_ADDRESS source{};
  EFI_IPv6_ADDRESS next_hop{};
};

class Ipv6RouteTable {
 public:
  static constexpr uint32_t kPrefixLengths = 129;
  static constexpr uint32_t kCacheBuckets = 31;
  // The one-second trim leaves at most this many in a cache bucket, the most recently used.
  static constexpr uint32_t kCacheBucketLimit = 32;

  Ipv6RouteTable() = default;
  Ipv6RouteTable(const Ipv6RouteTable&) = delete;
  Ipv6RouteTable& operator=(const Ipv6RouteTable&) = delete;
  ~Ipv6RouteTable() { Clear(); }

  // At the head of its bucket, so that of equal prefixes the newest is found first. With a duplicate refused (the
  // same destination in that length and the same next hop): EFI_ACCESS_DENIED.
  Result<Ipv6RouteEntry*> CreateIp6Route(const EFI_IPv6_ADDRESS& destination, uint8_t prefix_length,
                                         const EFI_IPv6_ADDRESS* next_hop, uint32_t flags, bool refuse_duplicate);
  // The longest prefix that holds the destination.
  Ipv6RouteEntry* FindIp6Route(const EFI_IPv6_ADDRESS& destination) const;
  // The routes of the bucket that match (the destination in that length, the gateway exactly), with the cache entries
  // made from them; EFI_NOT_FOUND when none did.
  Result<void> DeleteIp6Routes(const EFI_IPv6_ADDRESS* destination, uint8_t prefix_length,
                               const EFI_IPv6_ADDRESS* gateway);

  // The next hop towards the destination from the source: from the cache, which a hit moves to the front of its
  // bucket, else from the longest route, which the cache then remembers. Nothing without a route.
  std::optional<EFI_IPv6_ADDRESS> LookUpNextHop(const EFI_IPv6_ADDRESS& destination, const EFI_IPv6_ADDRESS& source);
  Ipv6RouteCacheEntry* FindIp6RouteCache(const EFI_IPv6_ADDRESS& destination, const EFI_IPv6_ADDRESS& source);
  // A redirect: the destination's next hop from that source becomes the target.
  Result<void> RedirectIp6Destination(const EFI_IPv6_ADDRESS& destination, const EFI_IPv6_ADDRESS& source,
                                      const EFI_IPv6_ADDRESS& target);
  // Cache buckets give up their least recently used beyond the limit.
  void TrimIp6RouteCache();

  uint32_t RouteCount() const { return route_count_; }
  uint32_t CacheCount(uint32_t bucket) const { return cache_counts_[bucket]; }
  // From prefix length 128 down to 0, each bucket from its head.
  void VisitRoutes(FunctionView<void(const Ipv6RouteEntry&)> visit) const;
  // The routes in that order as the protocols report them, each destination cut to its prefix length.
  Result<Vector<EFI_IP6_ROUTE_TABLE>> BuildIp6RouteList() const;
  void Clear();

  static uint32_t CacheBucketOf(const EFI_IPv6_ADDRESS& destination, const EFI_IPv6_ADDRESS& source);

 private:
  Result<Ipv6RouteCacheEntry*> CreateIp6RouteCacheEntry(const EFI_IPv6_ADDRESS& destination,
                                                        const EFI_IPv6_ADDRESS& source,
                                                        const EFI_IPv6_ADDRESS& next_hop, const Ipv6RouteEntry* route);
  void RemoveCacheEntriesOf(const Ipv6RouteEntry& route);

  List<Ipv6RouteEntry> buckets_[kPrefixLengths];
  uint32_t route_count_ = 0;
  List<Ipv6RouteCacheEntry> cache_[kCacheBuckets];
  uint32_t cache_counts_[kCacheBuckets] = {};
};

}  // namespace lumvo::network::ipv6
