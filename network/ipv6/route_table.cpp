// The route table and its cache. A cache entry remembers the route it was made from, so that deleting the route takes
// its cache entries along; counts are the true numbers of entries.
#include "network/ipv6/route_table.h"

#include "base/memory/pool.h"
#include "base/net/address.h"
#include "network/ipv6/child.h"

namespace lumvo::network::ipv6 {
namespace {

constexpr uint8_t kLinkLocalPrefixLength = 64;

bool Same(const EFI_IPv6_ADDRESS& first, const EFI_IPv6_ADDRESS& second) {
  return BytesEqual(Bytes(first.Addr), Bytes(second.Addr));
}

uint32_t LittleEndianWord(const EFI_IPv6_ADDRESS& address) {
  return uint32_t{address.Addr[0]} | uint32_t{address.Addr[1]} << 8 | uint32_t{address.Addr[2]} << 16 |
         uint32_t{address.Addr[3]} << 24;
}

}  // namespace

uint32_t Ipv6RouteTable::CacheBucketOf(const EFI_IPv6_ADDRESS& destination, const EFI_IPv6_ADDRESS& source) {
  return (LittleEndianWord(destination) ^ LittleEndianWord(source)) % kCacheBuckets;
}

Result<Ipv6RouteEntry*> Ipv6RouteTable::CreateIp6Route(const EFI_IPv6_ADDRESS& destination, uint8_t prefix_length,
                                                       const EFI_IPv6_ADDRESS* next_hop, uint32_t flags,
                                                       bool refuse_duplicate) {
  if (prefix_length > kIpv6MaximumPrefix) return EFI_INVALID_PARAMETER;
  const EFI_IPv6_ADDRESS hop = next_hop != nullptr ? *next_hop : EFI_IPv6_ADDRESS{};
  List<Ipv6RouteEntry>& bucket = buckets_[prefix_length];
  if (refuse_duplicate && bucket.FindIf([&](const Ipv6RouteEntry& route) {
        return Ipv6PrefixesMatch(route.destination, destination, prefix_length) && Same(route.next_hop, hop);
      }) != nullptr) {
    return EFI_ACCESS_DENIED;
  }
  Box<Ipv6RouteEntry> route = TRY(MakeBox<Ipv6RouteEntry>());
  route->flags = flags;
  route->prefix_length = prefix_length;
  route->destination = destination;
  route->next_hop = hop;
  bucket.PushFront(*route);
  ++route_count_;
  return route.Release();
}

Ipv6RouteEntry* Ipv6RouteTable::FindIp6Route(const EFI_IPv6_ADDRESS& destination) const {
  for (uint32_t length = kPrefixLengths; length-- > 0;) {
    Ipv6RouteEntry* route = buckets_[length].FindIf(
        [&](const Ipv6RouteEntry& entry) { return Ipv6PrefixesMatch(entry.destination, destination, length); });
    if (route != nullptr) return route;
  }
  return nullptr;
}

void Ipv6RouteTable::RemoveCacheEntriesOf(const Ipv6RouteEntry& route) {
  for (uint32_t bucket = 0; bucket < kCacheBuckets; ++bucket) {
    for (Ipv6RouteCacheEntry* entry = cache_[bucket].First(); entry != nullptr;) {
      Ipv6RouteCacheEntry* next = cache_[bucket].After(*entry);
      if (entry->route == &route) {
        --cache_counts_[bucket];
        Box<Ipv6RouteCacheEntry>::Adopt(entry).Reset();
      }
      entry = next;
    }
  }
}

Result<void> Ipv6RouteTable::DeleteIp6Routes(const EFI_IPv6_ADDRESS* destination, uint8_t prefix_length,
                                             const EFI_IPv6_ADDRESS* gateway) {
  if (prefix_length > kIpv6MaximumPrefix) return EFI_NOT_FOUND;
  bool removed = false;
  List<Ipv6RouteEntry>& bucket = buckets_[prefix_length];
  for (Ipv6RouteEntry* route = bucket.First(); route != nullptr;) {
    Ipv6RouteEntry* next = bucket.After(*route);
    if ((destination == nullptr || Ipv6PrefixesMatch(route->destination, *destination, prefix_length)) &&
        (gateway == nullptr || Same(route->next_hop, *gateway))) {
      RemoveCacheEntriesOf(*route);
      --route_count_;
      Box<Ipv6RouteEntry>::Adopt(route).Reset();
      removed = true;
    }
    route = next;
  }
  if (!removed) return EFI_NOT_FOUND;
  return {};
}

Ipv6RouteCacheEntry* Ipv6RouteTable::FindIp6RouteCache(const EFI_IPv6_ADDRESS& destination,
                                                       const EFI_IPv6_ADDRESS& source) {
  List<Ipv6RouteCacheEntry>& bucket = cache_[CacheBucketOf(destination, source)];
  Ipv6RouteCacheEntry* entry = bucket.FindIf([&](const Ipv6RouteCacheEntry& cached) {
    return Same(cached.destination, destination) && Same(cached.source, source);
  });
  if (entry != nullptr) bucket.PushFront(*entry);
  return entry;
}

Result<Ipv6RouteCacheEntry*> Ipv6RouteTable::CreateIp6RouteCacheEntry(const EFI_IPv6_ADDRESS& destination,
                                                                      const EFI_IPv6_ADDRESS& source,
                                                                      const EFI_IPv6_ADDRESS& next_hop,
                                                                      const Ipv6RouteEntry* route) {
  Box<Ipv6RouteCacheEntry> entry = TRY(MakeBox<Ipv6RouteCacheEntry>());
  entry->route = route;
  entry->destination = destination;
  entry->source = source;
  entry->next_hop = next_hop;
  const uint32_t bucket = CacheBucketOf(destination, source);
  cache_[bucket].PushFront(*entry);
  ++cache_counts_[bucket];
  return entry.Release();
}

std::optional<EFI_IPv6_ADDRESS> Ipv6RouteTable::LookUpNextHop(const EFI_IPv6_ADDRESS& destination,
                                                              const EFI_IPv6_ADDRESS& source) {
  if (const Ipv6RouteCacheEntry* cached = FindIp6RouteCache(destination, source)) return cached->next_hop;
  const Ipv6RouteEntry* route = FindIp6Route(destination);
  if (route == nullptr) return std::nullopt;
  const EFI_IPv6_ADDRESS next_hop = route->IsDirect() ? destination : route->next_hop;
  // Without room for the cache the route still answers.
  Ignore(CreateIp6RouteCacheEntry(destination, source, next_hop, route));
  return next_hop;
}

Result<void> Ipv6RouteTable::RedirectIp6Destination(const EFI_IPv6_ADDRESS& destination, const EFI_IPv6_ADDRESS& source,
                                                    const EFI_IPv6_ADDRESS& target) {
  if (Ipv6RouteCacheEntry* cached = FindIp6RouteCache(destination, source)) {
    cached->next_hop = target;
    return {};
  }
  TRY(CreateIp6RouteCacheEntry(destination, source, target, FindIp6Route(destination)));
  return {};
}

void Ipv6RouteTable::TrimIp6RouteCache() {
  for (uint32_t bucket = 0; bucket < kCacheBuckets; ++bucket) {
    while (cache_counts_[bucket] > kCacheBucketLimit) {
      Box<Ipv6RouteCacheEntry>::Adopt(cache_[bucket].Last()).Reset();
      --cache_counts_[bucket];
    }
  }
}

void Ipv6RouteTable::VisitRoutes(FunctionView<void(const Ipv6RouteEntry&)> visit) const {
  for (uint32_t length = kPrefixLengths; length-- > 0;) {
    for (const Ipv6RouteEntry& route : buckets_[length]) visit(route);
  }
}

Result<Vector<EFI_IP6_ROUTE_TABLE>> Ipv6RouteTable::BuildIp6RouteList() const {
  Vector<EFI_IP6_ROUTE_TABLE> list;
  Result<void> appended;
  VisitRoutes([&](const Ipv6RouteEntry& route) {
    EFI_IP6_ROUTE_TABLE entry{.Gateway = route.next_hop, .Destination = {}, .PrefixLength = route.prefix_length};
    const uint32_t whole = route.prefix_length / 8;
    MemoryMove(MutableBytes(entry.Destination.Addr).first(whole), Bytes(route.destination.Addr).first(whole));
    if (const uint32_t bits = route.prefix_length % 8; bits != 0) {
      entry.Destination.Addr[whole] = static_cast<uint8_t>(route.destination.Addr[whole] & (0xFF << (8 - bits)));
    }
    if (appended) appended = list.Append(entry);
  });
  TRY(appended);
  return list;
}

void Ipv6RouteTable::Clear() {
  for (uint32_t bucket = 0; bucket < kCacheBuckets; ++bucket) {
    while (Ipv6RouteCacheEntry* entry = cache_[bucket].First()) Box<Ipv6RouteCacheEntry>::Adopt(entry).Reset();
    cache_counts_[bucket] = 0;
  }
  for (List<Ipv6RouteEntry>& bucket : buckets_) {
    while (Ipv6RouteEntry* route = bucket.First()) Box<Ipv6RouteEntry>::Adopt(route).Reset();
  }
  route_count_ = 0;
}

}  // namespace lumvo::network::ipv6

// The service's prefix and default-router lists and its own addresses, over the table.
namespace lumvo::network::ipv6 {

Ipv6PrefixEntry* Ipv6ServiceRecord::CreateIp6PrefixEntry(Ipv6PrefixKind kind, uint32_t valid_lifetime,
                                                         uint32_t preferred_lifetime, uint8_t prefix_length,
                                                         const EFI_IPv6_ADDRESS& prefix) {
  if (preferred_lifetime > valid_lifetime || prefix_length > kIpv6MaximumPrefix) return nullptr;
  const bool on_link = kind == Ipv6PrefixKind::kOnLink;
  List<Ipv6PrefixEntry>& list = on_link ? on_link_prefixes : autonomous_prefixes;
  uint32_t& count = on_link ? on_link_prefix_count : autonomous_prefix_count;
  if (Ipv6PrefixEntry* existing = list.FindIf([&](const Ipv6PrefixEntry& entry) {
        return entry.prefix_length == prefix_length && Ipv6PrefixesMatch(entry.prefix, prefix, prefix_length);
      })) {
    ++existing->reference_count;
    return existing;
  }
  if (count >= kMaximumPrefixes) return nullptr;
  auto made = MakeBox<Ipv6PrefixEntry>();
  if (!made) return nullptr;
  Box<Ipv6PrefixEntry> entry = std::move(*made);
  entry->valid_lifetime = valid_lifetime;
  entry->preferred_lifetime = preferred_lifetime;
  entry->prefix_length = prefix_length;
  entry->prefix = prefix;
  if (on_link && !routes.CreateIp6Route(prefix, prefix_length, nullptr, Ipv6RouteEntry::kDirect, false)) return nullptr;
  Ipv6PrefixEntry* shorter =
      list.FindIf([&](const Ipv6PrefixEntry& held) { return held.prefix_length < prefix_length; });
  list.InsertBefore(shorter, *entry);
  ++count;
  return entry.Release();
}

Ipv6PrefixEntry* Ipv6ServiceRecord::FindIp6PrefixEntry(Ipv6PrefixKind kind, uint8_t prefix_length,
                                                       const EFI_IPv6_ADDRESS& prefix) {
  List<Ipv6PrefixEntry>& list = kind == Ipv6PrefixKind::kOnLink ? on_link_prefixes : autonomous_prefixes;
  return list.FindIf([&](const Ipv6PrefixEntry& entry) {
    if (prefix_length == kAnyPrefixLength) return Ipv6PrefixesMatch(entry.prefix, prefix, entry.prefix_length);
    return entry.prefix_length == prefix_length && Ipv6PrefixesMatch(entry.prefix, prefix, prefix_length);
  });
}

void Ipv6ServiceRecord::DestroyIp6PrefixEntry(Ipv6PrefixEntry& entry, Ipv6PrefixKind kind, bool now) {
  if (!now && --entry.reference_count > 0) return;
  if (kind == Ipv6PrefixKind::kOnLink) {
    while (routes.DeleteIp6Routes(&entry.prefix, entry.prefix_length, nullptr)) {
    }
    --on_link_prefix_count;
  } else {
    for (Ipv6InterfaceRecord& interface : interfaces) {
      // Children bound to an address that goes go with it.
      for (const Ipv6AddressInfo& address : interface.addresses) {
        if (Ipv6PrefixesMatch(address.address, entry.prefix, entry.prefix_length)) {
          DestroyChildOnAddress(address.address);
        }
      }
      if (discovery) discovery->RemoveIp6Addresses(interface, &entry.prefix, entry.prefix_length);
    }
    --autonomous_prefix_count;
  }
  entry.Unlink();
  Box<Ipv6PrefixEntry>::Adopt(&entry).Reset();
}

void Ipv6ServiceRecord::CleanIp6PrefixList(Ipv6PrefixKind kind) {
  List<Ipv6PrefixEntry>& list = kind == Ipv6PrefixKind::kOnLink ? on_link_prefixes : autonomous_prefixes;
  while (Ipv6PrefixEntry* entry = list.First()) DestroyIp6PrefixEntry(*entry, kind, true);
}

Ipv6DefaultRouter* Ipv6ServiceRecord::CreateIp6DefaultRouter(const EFI_IPv6_ADDRESS& address, uint16_t lifetime) {
  if (default_router_count >= kMaximumDefaultRouters) return nullptr;
  auto made = MakeBox<Ipv6DefaultRouter>();
  if (!made) return nullptr;
  Box<Ipv6DefaultRouter> router = std::move(*made);
  router->lifetime = lifetime;
  router->address = address;
  if (!routes.CreateIp6Route(kIpv6Unspecified, 0, &address, 0, false)) return nullptr;
  default_routers.PushBack(*router);
  ++default_router_count;
  return router.Release();
}

Ipv6DefaultRouter* Ipv6ServiceRecord::FindIp6DefaultRouter(const EFI_IPv6_ADDRESS& address) {
  return default_routers.FindIf(
      [&](const Ipv6DefaultRouter& router) { return SameIpv6Address(router.address, address); });
}

void Ipv6ServiceRecord::DestroyIp6DefaultRouter(Ipv6DefaultRouter& router) {
  while (routes.DeleteIp6Routes(nullptr, 0, &router.address)) {
  }
  --default_router_count;
  router.Unlink();
  Box<Ipv6DefaultRouter>::Adopt(&router).Reset();
}

void Ipv6ServiceRecord::CleanIp6DefaultRouters() {
  while (Ipv6DefaultRouter* router = default_routers.First()) DestroyIp6DefaultRouter(*router);
}

// None until the link-local address is usable; then it, and the default interface's.
Result<Vector<EFI_IP6_ADDRESS_INFO>> Ipv6ServiceRecord::BuildIp6AddressList() const {
  Vector<EFI_IP6_ADDRESS_INFO> list;
  if (!link_local_usable) return list;
  TRY(list.Append({link_local_address, kLinkLocalPrefixLength}));
  if (default_interface != nullptr) {
    for (const Ipv6AddressInfo& address : default_interface->addresses) {
      TRY(list.Append({address.address, address.prefix_length}));
    }
  }
  return list;
}

bool Ipv6ServiceRecord::FindIp6OwnAddress(const EFI_IPv6_ADDRESS& address, Ipv6InterfaceRecord** interface,
                                          Ipv6AddressInfo** info) {
  if (link_local_usable && SameIpv6Address(address, link_local_address)) {
    if (interface != nullptr) *interface = default_interface;
    if (info != nullptr) *info = nullptr;
    return default_interface != nullptr;
  }
  for (Ipv6InterfaceRecord& candidate : interfaces) {
    for (Ipv6AddressInfo& held : candidate.addresses) {
      if (!SameIpv6Address(held.address, address)) continue;
      if (interface != nullptr) *interface = &candidate;
      if (info != nullptr) *info = &held;
      return true;
    }
  }
  return false;
}

bool Ipv6ServiceRecord::IsValidIp6ChildAddress(const EFI_IPv6_ADDRESS& address, bool own_address) {
  if (IsIpv6AddressZero(address)) return own_address;
  if (!IsIpv6UsableUnicast(address)) return false;
  if (FindIp6OwnAddress(address)) return own_address;
  return !own_address;
}

bool Ipv6ServiceRecord::IsIp6SubnetAnycast(const EFI_IPv6_ADDRESS& address) {
  for (const Ipv6PrefixKind kind : {Ipv6PrefixKind::kAutonomous, Ipv6PrefixKind::kOnLink}) {
    const Ipv6PrefixEntry* prefix = FindIp6PrefixEntry(kind, kAnyPrefixLength, address);
    if (prefix == nullptr) continue;
    // The subnet-router anycast address is the prefix with every host bit zero.
    EFI_IPv6_ADDRESS subnet{};
    const uint32_t whole_bytes = prefix->prefix_length / 8;
    MemoryMove(MutableBytes(subnet.Addr).first(whole_bytes), Bytes(prefix->prefix.Addr).first(whole_bytes));
    if (const uint32_t bits = prefix->prefix_length % 8; bits != 0) {
      subnet.Addr[whole_bytes] = static_cast<uint8_t>(prefix->prefix.Addr[whole_bytes] & (0xFF << (8 - bits)));
    }
    return SameIpv6Address(subnet, address);
  }
  return false;
}

}  // namespace lumvo::network::ipv6
