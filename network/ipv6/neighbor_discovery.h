// The discovery side of one IPv6 service: neighbor discovery with its cache, the addresses of the default interface
// and their duplicate address detection, stateless autoconfiguration from router advertisements, the MLD groups, and
// the settings protocol that configures all of it.
#pragma once

#include "network/ipv6/config.h"
#include "network/ipv6/discovery.h"
#include "network/ipv6/mld_message.h"
#include "network/ipv6/neighbor_cache.h"
#include "network/ipv6/neighbor_dad.h"
#include "network/ipv6/service.h"
#include "network/ipv6/settings_form.h"

namespace lumvo::network::ipv6 {

// One multicast group that the host listens to, held by the service, its addresses and its children.
struct Ipv6MldGroup : ListNode<> {
  uint64_t reference_count = 1;
  EFI_IPv6_ADDRESS address{};
  uint32_t delay = 0;  // Seconds to the report that is due; 0 for none.
  bool reported_by_us = false;
};

class Ipv6NeighborDiscovery final : public Ipv6Discovery, private NeighborCacheHost, private DadHost {
 public:
  // Beyond this many groups a join is refused.
  static constexpr size_t kMaximumGroups = 64;
  // An interface identifier of eight bytes: with a 64-bit prefix, an address.
  static constexpr size_t kInterfaceIdSize = 8;

  explicit Ipv6NeighborDiscovery(Ipv6ServiceRecord& service);
  ~Ipv6NeighborDiscovery() override;

  // Ipv6Discovery.
  Result<void> StartDiscovery(Ipv6InterfaceRecord& default_interface) override;
  Result<void> ApplyStoredSettings() override;
  void StopDiscovery() override;
  Result<void> DestroyDhcpChild() override;
  ProtocolInterface SettingsProtocol() override;
  void TakeNeighborMessage(const Ipv6ReceivedMessage& message) override;
  void TakeMldMessage(const Ipv6ReceivedMessage& message) override;
  Result<std::optional<EFI_MAC_ADDRESS>> ResolveNextHop(Ipv6InterfaceRecord& interface,
                                                        const EFI_IPv6_ADDRESS& next_hop,
                                                        Ipv6LinkSendToken& frame) override;
  void AbortWaitingFrames(Ipv6InterfaceRecord& interface, EFI_STATUS status, Ipv6FrameMatch match,
                          const void* context) override;
  bool HasNeighbor(const EFI_IPv6_ADDRESS& address) const override;
  void VisitNeighbors(FunctionView<void(const Ipv6NeighborView&)> visit) const override;
  EFI_STATUS ChangeNeighbor(bool remove, const EFI_IPv6_ADDRESS& target, const EFI_MAC_ADDRESS* link_address,
                            uint64_t timeout, bool override_entry) override;
  Result<void> JoinIp6Group(Ipv6InterfaceRecord* interface, const EFI_IPv6_ADDRESS& group) override;
  Result<void> LeaveIp6Group(const EFI_IPv6_ADDRESS& group) override;
  bool IsGroupJoined(const EFI_IPv6_ADDRESS& group) const override;
  void RemoveIp6Addresses(Ipv6InterfaceRecord& interface, const EFI_IPv6_ADDRESS* prefix,
                          uint8_t prefix_length) override;
  void TickNeighborDiscovery() override;
  void TickSecond() override;

  // Adds an address to the interface behind its duplicate address detection; the callback answers once. An address
  // already held only takes the lifetimes and passes at once. EFI_OUT_OF_RESOURCES when the interface holds its
  // limit of addresses or memory is short, and then no callback comes.
  Result<void> AddIp6Address(const EFI_IPv6_ADDRESS& address, bool anycast, uint8_t prefix_length,
                             uint32_t valid_lifetime, uint32_t preferred_lifetime, DadCallback callback, void* context);
  // Every address but the link-local one, with their children and their pending detection (dropped unanswered).
  void RemoveGlobalAddresses();
  // Back to what the link-local address alone gives: no routers, no prefixes but fe80::/64.
  void ForgetLearnedRoutes();
  // A router advertisement asked for DHCPv6, or the solicitations start again under the automatic policy.
  void RestartRouterSolicitation();

  Ipv6ServiceRecord& service() { return service_; }
  Ipv6SettingsRecord& settings() { return settings_; }
  Ipv6NeighborCache& cache() { return cache_; }
  Ipv6DadTracker& dad() { return dad_; }
  uint32_t DrawRandom() override;

 private:
  // NeighborCacheHost.
  Result<void> SolicitNeighbor(Ipv6NeighborEntry& entry, bool unicast) override;
  void TransmitWaitingFrame(WaitingFrame& frame, const LinkAddress& destination) override;
  void FailWaitingFrame(WaitingFrame& frame, EFI_STATUS status, bool unreachable) override;
  void ForgetNeighbor(Ipv6NeighborEntry& entry) override;
  // DadHost.
  Result<void> JoinSolicitedNodeGroup(const EFI_IPv6_ADDRESS& group) override;
  Result<void> SendDadSolicitation(const Ipv6DadEntry& entry) override;
  void OnIp6DadFinished(bool passed, Ipv6DadEntry& entry) override;
  void DiscardDadRequest(DadRequest& request) override;

  void ForgetHeldAddresses(Ipv6InterfaceRecord& interface, FunctionView<bool(const Ipv6AddressInfo& info)> forget);

  // Messages, by type.
  void TakeNeighborSolicitation(const Ipv6ReceivedMessage& message);
  void TakeNeighborAdvertisement(const Ipv6ReceivedMessage& message);
  void TakeRouterAdvertisement(const Ipv6ReceivedMessage& message);
  void TakeRedirect(const Ipv6ReceivedMessage& message);
  void TakeAdvertisedPrefix(const NdPrefixInformation& prefix);
  void TakeMldQuery(const Ipv6ReceivedMessage& message, const MldMessage& query);

  Result<void> SendIp6NeighborSolicit(const EFI_IPv6_ADDRESS* source, const EFI_IPv6_ADDRESS& destination,
                                      const EFI_IPv6_ADDRESS& target, bool with_link_address);
  Result<void> SendRouterSolicitation();
  Result<void> SendIp6MldReport(const EFI_IPv6_ADDRESS& group, uint8_t type);
  void ReviseGroupTimer(Ipv6MldGroup& group, uint16_t maximum_response_delay);

  Ipv6MldGroup* FindIp6Group(const EFI_IPv6_ADDRESS& address) const;
  // Another group whose frames carry the same hardware address, which keeps the link's filter.
  Ipv6MldGroup* FindIp6GroupSharingMac(const EFI_IPv6_ADDRESS& address) const;
  bool IsOwnOrPending(const EFI_IPv6_ADDRESS& address);
  Result<void> MakeInterfaceId();
  uint8_t CoveringPrefixLength(const EFI_IPv6_ADDRESS& address);
  uint32_t ReachableTicks() const;
  uint32_t RetransmissionTicks() const;
  LinkAddress OwnLinkAddress() const;
  size_t PendingOrHeldAddresses();

  Ipv6ServiceRecord& service_;
  Ipv6InterfaceRecord* interface_ = nullptr;
  Ipv6NeighborCache cache_;
  Ipv6DadTracker dad_;
  Ipv6SettingsRecord settings_;
  Box<SettingsFormRecord> form_;
  List<Ipv6MldGroup> groups_;
  size_t group_count_ = 0;
  uint32_t random_ = 0;
  uint8_t interface_id_[kInterfaceIdSize] = {};
  bool interface_id_known_ = false;
  uint32_t solicitation_ticks_ = 0;
};

}  // namespace lumvo::network::ipv6
