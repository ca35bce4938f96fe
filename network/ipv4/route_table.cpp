// Route tables: lookups walk the prefix lengths downwards through the chain, and remember their answer per flow.
#include "network/ipv4/route_table.h"

namespace lumvo::network::ipv4 {

// Picks the next hop for an IPv4 flow from a chain of route tables and caches the answer per
// destination and source. Routes sit in one list per prefix length, so a lookup goes from the
// longest to the shortest. A cache entry may point at a route of a table further down the chain,
// so a deletion purges this table's cache and those of the tables in front before it frees the
// route. Tables are counted by reference, and ChainTo keeps next_ and the other table's chained_
// in step.
Result<Ipv4RouteTable*> Ipv4RouteTable::CreateIp4RouteTable() { return TRY(MakeBox<Ipv4RouteTable>()).Release(); }

void Ipv4RouteTable::FreeIp4RouteTable(Ipv4RouteTable* table) {
  if (table == nullptr || --table->reference_count_ != 0) return;
  Box<Ipv4RouteTable>::Adopt(table).Reset();
}

Ipv4RouteTable::~Ipv4RouteTable() {
  ChainTo(nullptr);
  // A table in front of this one outlives it only through a reference its owner forgot; it then stands alone.
  while (Ipv4RouteTable* front = chained_.First()) front->ChainTo(nullptr);
  for (auto& bucket : routes_) {
    while (Ipv4Route* route = bucket.PopFront()) Box<Ipv4Route>::Adopt(route).Reset();
  }
  for (auto& bucket : cache_) {
    while (Ipv4RouteCacheEntry* entry = bucket.PopFront()) Box<Ipv4RouteCacheEntry>::Adopt(entry).Reset();
  }
}

void Ipv4RouteTable::ChainTo(Ipv4RouteTable* next) {
  // The table has one node for this purpose, so it must leave the old list before it joins
  // another.
  if (next_ != nullptr) next_->chained_.Remove(*this);
  next_ = next;
  if (next != nullptr) next->chained_.PushBack(*this);
}

Ipv4Route* Ipv4RouteTable::FindRoute(uint32_t destination, uint32_t netmask, uint32_t next_hop) const {
  // The prefix length is the index, so callers first rule out a mask that is not contiguous. Host
  // bits are ignored: under a /24 mask the last 8 bits of the destination do not count.
  return routes_[GetIpv4PrefixLength(netmask)].FindIf([&](const Ipv4Route& route) {
    return ((route.destination ^ destination) & netmask) == 0 && route.next_hop == next_hop;
  });
}

Result<void> Ipv4RouteTable::AddIp4Route(uint32_t destination, uint32_t netmask, uint32_t next_hop) {
  const uint32_t prefix = GetIpv4PrefixLength(netmask);
  if (prefix == kIpv4NotContiguous) return EFI_INVALID_PARAMETER;
  if (FindRoute(destination, netmask, next_hop) != nullptr) return EFI_ACCESS_DENIED;
  Box<Ipv4Route> route = TRY(MakeBox<Ipv4Route>());
  route->destination = destination & netmask;
  route->netmask = netmask;
  route->next_hop = next_hop;
  // Among routes of equal prefix length, the one added last is found first.
  routes_[prefix].PushFront(*route.Release());
  ++route_count_;
  return {};
}

void Ipv4RouteTable::PurgeCacheOf(const Ipv4Route& route) {
  for (auto& bucket : cache_) {
    for (Ipv4RouteCacheEntry* entry = bucket.First(); entry != nullptr;) {
      Ipv4RouteCacheEntry* next = bucket.After(*entry);
      if (entry->route == &route) Box<Ipv4RouteCacheEntry>::Adopt(entry).Reset();
      entry = next;
    }
  }
  // Tables in front may have cached this route, and so may those in front of them, hence the
  // recursion.
  for (Ipv4RouteTable& front : chained_) front.PurgeCacheOf(route);
}

Result<void> Ipv4RouteTable::DeleteIp4Route(uint32_t destination, uint32_t netmask, uint32_t next_hop) {
  if (GetIpv4PrefixLength(netmask) == kIpv4NotContiguous) return EFI_NOT_FOUND;
  Ipv4Route* route = FindRoute(destination, netmask, next_hop);
  if (route == nullptr) return EFI_NOT_FOUND;
  // Entries are matched by the route's address, so they must go while the route still exists;
  // afterwards they would dangle.
  PurgeCacheOf(*route);
  Box<Ipv4Route>::Adopt(route).Reset();
  --route_count_;
  return {};
}

Ipv4RouteCacheEntry* Ipv4RouteTable::FindIp4RouteCache(uint32_t destination, uint32_t source) {
  return cache_[CacheBucket(destination, source)].FindIf(
      [&](const Ipv4RouteCacheEntry& entry) { return entry.destination == destination && entry.source == source; });
}

std::optional<uint32_t> Ipv4RouteTable::LookupIp4Route(uint32_t destination, uint32_t source, uint32_t interface_mask,
                                                       bool always_try_destination) {
  List<Ipv4RouteCacheEntry>& bucket = cache_[CacheBucket(destination, source)];
  if (Ipv4RouteCacheEntry* hit = FindIp4RouteCache(destination, source)) {
    // A hit moves to the front, so the entries trimmed from the back are the least recently used.
    bucket.Remove(*hit);
    bucket.PushFront(*hit);
    return hit->next_hop;
  }

  const Ipv4Route* found = nullptr;
  // Runs from 32 down to 0, testing before it decrements so that the unsigned counter ends
  // cleanly. The prefix is the outer loop: a /24 in a table behind beats a default route in this
  // one.
  for (uint32_t prefix = kIpv4MaximumPrefix + 1; prefix-- > 0 && found == nullptr;) {
    for (const Ipv4RouteTable* table = this; table != nullptr && found == nullptr; table = table->next_) {
      found = table->routes_[prefix].FindIf([&](const Ipv4Route& route) { return route.Holds(destination); });
    }
  }
  uint32_t next_hop = destination;
  if (found != nullptr) {
    if (!found->IsDirect() && interface_mask != kIpv4Broadcast) next_hop = found->next_hop;
  } else if (interface_mask != kIpv4Broadcast || !always_try_destination) {
    // A miss is not cached, so a route added later is seen by the next lookup.
    return std::nullopt;
  }

  // Without memory the answer stands uncached.
  auto entry = MakeBox<Ipv4RouteCacheEntry>();
  if (entry) {
    (*entry)->destination = destination;
    (*entry)->source = source;
    (*entry)->next_hop = next_hop;
    (*entry)->route = found;
    bucket.PushFront(*entry->Release());
    uint32_t kept = 0;
    for (Ipv4RouteCacheEntry* cached = bucket.First(); cached != nullptr;) {
      Ipv4RouteCacheEntry* next = bucket.After(*cached);
      // Each insertion adds one entry, so at most the 64th goes, never the new one at the front.
      if (++kept > kCacheEntriesPerBucket) Box<Ipv4RouteCacheEntry>::Adopt(cached).Reset();
      cached = next;
    }
  }
  return next_hop;
}

}  // namespace lumvo::network::ipv4
