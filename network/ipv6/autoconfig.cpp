// Router advertisements under the automatic policy (RFC 4861 section 6.3.4): default routers, the link's parameters,
// DHCPv6 when the router asks for it, and stateless autoconfiguration from its prefixes (RFC 4862 section 5.5.3).
#include "base/net/address.h"
#include "network/ipv6/autoconfig_rules.h"
#include "network/ipv6/neighbor_discovery.h"

namespace lumvo::network::ipv6 {

void Ipv6NeighborDiscovery::TakeRouterAdvertisement(const Ipv6ReceivedMessage& message) {
  if (settings_.Policy() != Ip6ConfigPolicyAutomatic) return;
  const Ipv6Header& header = message.header;
  if (!IsIpv6AddressLinkLocal(header.source)) return;
  const auto parsed = RouterAdvertisement::Parse(message.message);
  if (!parsed) return;
  const RouterAdvertisement& advertisement = *parsed;

  Ipv6DefaultRouter* router = service_.FindIp6DefaultRouter(header.source);
  if (router != nullptr && advertisement.router_lifetime == 0) {
    service_.DestroyIp6DefaultRouter(*router);
  } else if (router != nullptr) {
    router->lifetime = advertisement.router_lifetime;
  } else if (advertisement.router_lifetime != 0) {
    // Beyond the list's limit a router is ignored, and with it what it says.
    if (service_.CreateIp6DefaultRouter(header.source, advertisement.router_lifetime) == nullptr) return;
  }
  if (advertisement.current_hop_limit != 0) service_.current_hop_limit = advertisement.current_hop_limit;
  if (advertisement.managed) {
    settings_.StartIp6Dhcp(false);
  } else if (advertisement.other_configuration) {
    settings_.StartIp6Dhcp(true);
  }
  if (advertisement.reachable_time != 0 && advertisement.reachable_time != service_.base_reachable_time) {
    service_.base_reachable_time = advertisement.reachable_time;
    service_.reachable_time = DrawReachableTime(service_.base_reachable_time, DrawRandom());
  }
  if (advertisement.retransmission_timer != 0) service_.retransmission_timer = advertisement.retransmission_timer;
  if (Ipv6NeighborEntry* entry = cache_.FindIp6Neighbor(header.source)) entry->is_router = true;
  service_.router_advertisement_received = true;

  if (const auto source_link = advertisement.options.LinkAddressOption(kNdSourceLinkAddress)) {
    if (Ipv6NeighborEntry* entry = cache_.LearnLinkAddress(header.source, *source_link)) entry->is_router = true;
  }
  advertisement.options.ForEachPrefix([&](const NdPrefixInformation& prefix) { TakeAdvertisedPrefix(prefix); });
}

void Ipv6NeighborDiscovery::TakeAdvertisedPrefix(const NdPrefixInformation& prefix) {
  // Longer than an address, the length would reach the lists' wildcard or past the address.
  if (prefix.prefix_length > kIpv6MaximumPrefix || IsIpv6AddressLinkLocal(prefix.prefix)) return;
  if (prefix.on_link) {
    Ipv6PrefixEntry* entry = service_.FindIp6PrefixEntry(Ipv6PrefixKind::kOnLink, prefix.prefix_length, prefix.prefix);
    if (entry == nullptr && prefix.valid_lifetime != 0) {
      Ignore(service_.CreateIp6PrefixEntry(Ipv6PrefixKind::kOnLink, prefix.valid_lifetime,
                                           std::min(prefix.preferred_lifetime, prefix.valid_lifetime),
                                           prefix.prefix_length, prefix.prefix));
    } else if (entry != nullptr && prefix.valid_lifetime != 0) {
      entry->valid_lifetime = prefix.valid_lifetime;
    } else if (entry != nullptr) {
      service_.DestroyIp6PrefixEntry(*entry, Ipv6PrefixKind::kOnLink, true);
    }
  }
  if (!prefix.autonomous || prefix.preferred_lifetime > prefix.valid_lifetime) return;
  if (Ipv6PrefixEntry* entry =
          service_.FindIp6PrefixEntry(Ipv6PrefixKind::kAutonomous, prefix.prefix_length, prefix.prefix)) {
    entry->preferred_lifetime = prefix.preferred_lifetime;
    entry->valid_lifetime = RefreshedValidLifetime(prefix.valid_lifetime, entry->valid_lifetime);
    return;
  }
  if (prefix.valid_lifetime == 0 || !interface_id_known_) return;
  const auto address = MakeAutoconfiguredAddress(prefix.prefix, prefix.prefix_length, interface_id_);
  if (!address) return;
  if (!IsOwnOrPending(*address)) {
    if (!AddIp6Address(*address, false, prefix.prefix_length, prefix.valid_lifetime, prefix.preferred_lifetime, nullptr,
                       nullptr)) {
      return;
    }
  }
  Ignore(service_.CreateIp6PrefixEntry(Ipv6PrefixKind::kAutonomous, prefix.valid_lifetime, prefix.preferred_lifetime,
                                       prefix.prefix_length, prefix.prefix));
}

}  // namespace lumvo::network::ipv6
