// The service's one-second timer: it ages what is counted in seconds, in the order that the rest expects. Every walk
// fetches its next entry before it may free the current one.
#include "base/net/address.h"
#include "base/net/layer_utilities.h"
#include "network/ipv6/child.h"
#include "network/ipv6/service.h"

namespace lumvo::network::ipv6 {

void Ipv6ServiceRecord::TickIp6Service() {
  reassembly.Tick([&](const PacketBuffer& first_frame) {
    uint8_t addresses[32];
    constexpr uint32_t kSourceOffset = 8;
    if (CopyPacketBytes(first_frame, kSourceOffset, addresses) != sizeof(addresses)) return;
    EFI_IPv6_ADDRESS source{};
    EFI_IPv6_ADDRESS destination{};
    MemoryMove(MutableBytesOf(source), Bytes(addresses).first(16));
    MemoryMove(MutableBytesOf(destination), Bytes(addresses).subspan(16));
    if (IsIpv6Multicast(destination)) return;
    SendIp6Error(first_frame, source, ICMP_V6_TIME_EXCEEDED, ICMP_V6_TIMEOUT_REASSEMBLE, std::nullopt);
  });
  for (Ipv6ChildRecord& child : children) child.Tick();

  for (Ipv6DefaultRouter* router = default_routers.First(); router != nullptr;) {
    Ipv6DefaultRouter* next = default_routers.After(*router);
    if (router->lifetime != Ipv6DefaultRouter::kForever && (router->lifetime == 0 || --router->lifetime == 0)) {
      DestroyIp6DefaultRouter(*router);
    }
    router = next;
  }
  for (const Ipv6PrefixKind kind : {Ipv6PrefixKind::kAutonomous, Ipv6PrefixKind::kOnLink}) {
    List<Ipv6PrefixEntry>& list = kind == Ipv6PrefixKind::kOnLink ? on_link_prefixes : autonomous_prefixes;
    for (Ipv6PrefixEntry* prefix = list.First(); prefix != nullptr;) {
      Ipv6PrefixEntry* next = list.After(*prefix);
      if (prefix->valid_lifetime != kIpv6InfiniteLifetime) {
        if (prefix->valid_lifetime == 0 || --prefix->valid_lifetime == 0) {
          DestroyIp6PrefixEntry(*prefix, kind, true);
          prefix = next;
          continue;
        }
      }
      if (kind == Ipv6PrefixKind::kAutonomous && prefix->preferred_lifetime != 0 &&
          prefix->preferred_lifetime != kIpv6InfiniteLifetime) {
        --prefix->preferred_lifetime;
      }
      prefix = next;
    }
  }
  routes.TrimIp6RouteCache();
  if (discovery) discovery->TickSecond();
  RunDeferredCalls();
}

}  // namespace lumvo::network::ipv6
