// The IPv4 routes of a service or a child: routes by prefix length for the longest match, and a cache of the next hop
// chosen for each flow, which ICMP redirects and failed address resolutions correct. A child's table may be chained in
// front of its service's.
#pragma once

#include "base/containers/list.h"
#include "base/memory/pool.h"
#include "base/net/address.h"
#include "base/result/result.h"

namespace lumvo::network::ipv4 {

struct Ipv4Route : ListNode<> {
  bool IsDirect() const { return next_hop == 0; }
  bool Holds(uint32_t address) const { return ((address ^ destination) & netmask) == 0; }

  uint32_t destination;  // Host order, as every address here.
  uint32_t netmask;      // Contiguous.
  uint32_t next_hop;     // 0 for a route to the subnet itself.
};

// The next hop remembered for a (destination, source) pair. The route it came from identifies it, and is null for a
// next hop that no route gave.
struct Ipv4RouteCacheEntry : ListNode<> {
  uint32_t destination;
  uint32_t source;
  uint32_t next_hop;
  const Ipv4Route* route;
};

class Ipv4RouteTable : public ListNode<> {
 public:
  // Made by CreateIp4RouteTable only, which the pool requires to be public.
  Ipv4RouteTable() = default;

  static constexpr uint32_t kCacheBuckets = 31;
  // Counted from a bucket's front, the oldest beyond this go.
  static constexpr uint32_t kCacheEntriesPerBucket = 63;

  // A table with one reference, which FreeIp4RouteTable drops.
  static Result<Ipv4RouteTable*> CreateIp4RouteTable();
  Ipv4RouteTable* Retain() {
    ++reference_count_;
    return this;
  }
  // Drops a reference; the last frees the routes and the cache, and unchains the table.
  static void FreeIp4RouteTable(Ipv4RouteTable* table);

  // Puts this table in front of another, which the caller keeps a reference to; null unchains it.
  void ChainTo(Ipv4RouteTable* next);
  Ipv4RouteTable* Next() const { return next_; }

  // EFI_ACCESS_DENIED when a route of the same prefix length covers the destination with the same next hop. The mask
  // must be contiguous.
  Result<void> AddIp4Route(uint32_t destination, uint32_t netmask, uint32_t next_hop);
  // EFI_NOT_FOUND when there is no such route. The next hops cached from it go, here and in the tables chained in
  // front of this one, whose lookups may have passed through it.
  Result<void> DeleteIp4Route(uint32_t destination, uint32_t netmask, uint32_t next_hop);

  // The next hop for a flow, cached. Longest prefix first, this table before the ones it is chained to; a direct route,
  // or an interface of one address (mask 255.255.255.255), gives the destination itself. Without a route, the
  // destination when always_try_destination and the interface has one address; else none.
  std::optional<uint32_t> LookupIp4Route(uint32_t destination, uint32_t source, uint32_t interface_mask,
                                         bool always_try_destination);

  // The cached entry of a flow, or null. It stays valid until the table next changes.
  Ipv4RouteCacheEntry* FindIp4RouteCache(uint32_t destination, uint32_t source);

  uint32_t RouteCount() const { return route_count_; }
  // Every route, longest prefix first, with the next hop of direct routes 0.
  template <class Visit>
  void VisitRoutes(Visit visit) const {
    for (uint32_t prefix = kIpv4MaximumPrefix + 1; prefix-- > 0;) {
      for (const Ipv4Route& route : routes_[prefix]) visit(route);
    }
  }
  template <class Visit>
  void VisitRoutesWithPrefix(uint32_t prefix, Visit visit) const {
    for (const Ipv4Route& route : routes_[prefix]) visit(route);
  }

 private:
  struct ChainTag;

  friend class Box<Ipv4RouteTable>;

  ~Ipv4RouteTable();

  static uint32_t CacheBucket(uint32_t destination, uint32_t source) { return (destination ^ source) % kCacheBuckets; }
  Ipv4Route* FindRoute(uint32_t destination, uint32_t netmask, uint32_t next_hop) const;
  void PurgeCacheOf(const Ipv4Route& route);

  uint64_t reference_count_ = 1;
  uint32_t route_count_ = 0;
  List<Ipv4Route> routes_[kIpv4MaximumPrefix + 1];
  List<Ipv4RouteCacheEntry> cache_[kCacheBuckets];
  Ipv4RouteTable* next_ = nullptr;
  // The tables chained in front of this one, linked through their own node.
  List<Ipv4RouteTable> chained_;
};

}  // namespace lumvo::network::ipv4
