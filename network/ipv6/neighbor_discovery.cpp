// Neighbor discovery for one service (RFC 4861): solicitations and advertisements of neighbors, redirects, address
// resolution for the output path, the default interface's addresses behind duplicate address detection (RFC 4862),
// and the 100 ms timer that drives them. Router advertisements are autoconfig.cpp's, groups mld.cpp's.
#include "network/ipv6/neighbor_discovery.h"

#include <algorithm>

#include "base/net/address.h"
#include "base/net/layer_utilities.h"
#include "network/ipv6/autoconfig_rules.h"
#include "network/ipv6/receive_info.h"

namespace lumvo::network::ipv6 {
namespace {

constexpr uint8_t kIcmp6Protocol = 58;
constexpr uint8_t kLinkLocalPrefixLength = 64;
constexpr EFI_IPv6_ADDRESS kLinkLocalPrefix{{0xFE, 0x80}};
constexpr EFI_IPv6_ADDRESS kAllRoutersGroup{{0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}};
constexpr uint8_t kRouterSolicitations = 3;
constexpr uint32_t kRouterSolicitationTicks = 40;  // Four seconds apart.
constexpr size_t kIpv6SourceOffset = 8;
constexpr uint32_t kHundredNanosecondsPerMillisecond = 10000;

// A frame of the output path while it waits in the cache.
struct QueuedIp6Frame : WaitingFrame {
  Ipv6LinkSendToken* token = nullptr;
};

EFI_MAC_ADDRESS ToMac(const LinkAddress& address) {
  EFI_MAC_ADDRESS mac{};
  std::ranges::copy(address, mac.Addr);
  return mac;
}

Ipv6Head IcmpHead(const EFI_IPv6_ADDRESS& source, const EFI_IPv6_ADDRESS& destination) {
  return {.source = source, .destination = destination, .next_header = kIcmp6Protocol, .hop_limit = kNdHopLimit};
}

}  // namespace

Result<Box<Ipv6Discovery>> MakeIp6Discovery(Ipv6ServiceRecord& service) {
  Box<Ipv6NeighborDiscovery> discovery = TRY(MakeBox<Ipv6NeighborDiscovery>(service));
  return Box<Ipv6Discovery>::Adopt(discovery.Release());
}

Ipv6NeighborDiscovery::Ipv6NeighborDiscovery(Ipv6ServiceRecord& service)
    : service_(service), cache_(*this), dad_(*this), settings_(*this), random_(MakeRandomSeed()) {}

Ipv6NeighborDiscovery::~Ipv6NeighborDiscovery() { StopDiscovery(); }

uint32_t Ipv6NeighborDiscovery::DrawRandom() { return random_ = AdvanceRandomSeed(random_); }

uint32_t Ipv6NeighborDiscovery::ReachableTicks() const { return MillisecondsToTicks(service_.reachable_time); }
uint32_t Ipv6NeighborDiscovery::RetransmissionTicks() const {
  return MillisecondsToTicks(service_.retransmission_timer);
}

LinkAddress Ipv6NeighborDiscovery::OwnLinkAddress() const {
  LinkAddress own;
  std::copy_n(service_.snp_mode.CurrentAddress.Addr, own.size(), own.begin());
  return own;
}

Result<void> Ipv6NeighborDiscovery::StartDiscovery(Ipv6InterfaceRecord& default_interface) {
  interface_ = &default_interface;
  TRY(settings_.Initialize(service_.snp_mode, DrawRandom()));
  form_ = TRY(MakeBox<SettingsFormRecord>(*settings_.Interface()));
  TRY(form_->CreateIp6SettingsForm(service_.controller, service_.image));
  interface_->dad_transmits = settings_.DadTransmits();
  TRY(MakeInterfaceId());
  EFI_IPv6_ADDRESS link_local = kLinkLocalPrefix;
  std::ranges::copy(interface_id_, link_local.Addr + sizeof(link_local.Addr) - kInterfaceIdSize);
  // Reports go out from this address while its detection still runs.
  service_.link_local_address = link_local;
  return AddIp6Address(link_local, false, kLinkLocalPrefixLength, kInfiniteLifetime, kInfiniteLifetime, nullptr,
                       nullptr);
}

// The stored alternative identifier, else the modified EUI-64 of the MAC, which is then stored.
Result<void> Ipv6NeighborDiscovery::MakeInterfaceId() {
  size_t size = sizeof(interface_id_);
  const EFI_STATUS status =
      settings_.Ip6SettingsGetData(Ip6ConfigDataTypeAltInterfaceId, &size, static_cast<void*>(interface_id_));
  if (status == EFI_NOT_FOUND && service_.snp_mode.HwAddressSize == kEthernetAddressSize) {
    const uint8_t* mac = service_.snp_mode.CurrentAddress.Addr;
    constexpr uint8_t kUniversalLocalBit = 0x02;
    const uint8_t id[kInterfaceIdSize] = {
        static_cast<uint8_t>(mac[0] ^ kUniversalLocalBit), mac[1], mac[2], 0xFF, 0xFE, mac[3], mac[4], mac[5]};
    std::ranges::copy(id, interface_id_);
    TRY(settings_.Ip6SettingsSetData(Ip6ConfigDataTypeAltInterfaceId, sizeof(id), id));
  } else if (EFI_ERROR(status) || size != kInterfaceIdSize) {
    return EFI_DEVICE_ERROR;
  }
  interface_id_known_ = true;
  return {};
}

Result<void> Ipv6NeighborDiscovery::ApplyStoredSettings() { return settings_.ApplyStoredSettings(); }

void Ipv6NeighborDiscovery::StopDiscovery() {
  form_.Reset();
  settings_.TearDown();
  dad_.DropAll();
  cache_.FreeAll(EFI_ABORTED);
  while (Ipv6MldGroup* group = groups_.PopFront()) Box<Ipv6MldGroup>::Adopt(group).Reset();
  group_count_ = 0;
  interface_ = nullptr;
}

Result<void> Ipv6NeighborDiscovery::DestroyDhcpChild() { return settings_.DestroyIp6DhcpChild(); }

ProtocolInterface Ipv6NeighborDiscovery::SettingsProtocol() {
  return ProtocolInterface(EFI_IP6_CONFIG_PROTOCOL::kGuid, settings_.Interface());
}

void Ipv6NeighborDiscovery::TakeNeighborMessage(const Ipv6ReceivedMessage& message) {
  if (interface_ == nullptr || message.header.hop_limit != kNdHopLimit) return;
  switch (message.message[0]) {
    case kNeighborSolicitationType: return TakeNeighborSolicitation(message);
    case kNeighborAdvertisementType: return TakeNeighborAdvertisement(message);
    case kRouterAdvertisementType: return TakeRouterAdvertisement(message);
    case kRedirectType: return TakeRedirect(message);
    default: return;  // Router solicitations are for routers.
  }
}

void Ipv6NeighborDiscovery::TakeNeighborSolicitation(const Ipv6ReceivedMessage& message) {
  const auto parsed = NeighborSolicitation::Parse(message.message);
  if (!parsed || !IsIpv6UsableUnicast(parsed->target)) return;
  const Ipv6Header& header = message.header;
  const bool dad = IsIpv6AddressZero(header.source);
  const auto source_link = parsed->options.LinkAddressOption(kNdSourceLinkAddress);
  if (dad) {
    if (!IsSolicitedNodeAddress(header.destination) || parsed->options.HasOption(kNdSourceLinkAddress)) return;
    if (Ipv6DadEntry* entry = dad_.FindIp6DadEntry(parsed->target)) {
      dad_.TakeDadSolicitation(*entry, (message.link_flags & kIpv6LinkFromOwnAddress) != 0);
      return;
    }
  }
  // Only for an address of ours is there anything to answer.
  if (!service_.FindIp6OwnAddress(parsed->target)) return;
  if (!dad && source_link) cache_.LearnLinkAddress(header.source, *source_link);

  uint8_t buffer[NeighborAdvertisement::kMinimumSize + kLinkAddressOptionSize];
  ByteWriter writer{MutableBytes(buffer)};
  const uint8_t flags = NeighborAdvertisement::kOverrideFlag | (dad ? 0 : NeighborAdvertisement::kSolicitedFlag);
  if (!WriteNeighborAdvertisement(writer, flags, parsed->target, OwnLinkAddress())) return;
  Ignore(service_.SendIp6Icmp(interface_, IcmpHead(parsed->target, dad ? kAllNodesGroup : header.source), {},
                              Bytes(buffer)));
}

void Ipv6NeighborDiscovery::TakeNeighborAdvertisement(const Ipv6ReceivedMessage& message) {
  const auto parsed = NeighborAdvertisement::Parse(message.message);
  if (!parsed || !IsIpv6UsableUnicast(parsed->target)) return;
  if (IsIpv6Multicast(message.header.destination) && parsed->solicited) return;
  if (Ipv6DadEntry* entry = dad_.FindIp6DadEntry(parsed->target)) {
    dad_.FailDetection(*entry);
    return;
  }
  Ipv6NeighborEntry* entry = cache_.FindIp6Neighbor(parsed->target);
  if (entry == nullptr) return;
  const auto outcome = cache_.TakeNeighborAdvertisement(*entry, *parsed, ReachableTicks());
  if (outcome.dropped || !outcome.was_router || parsed->router) return;
  // A router that says it no longer is one stops being a default router.
  if (Ipv6DefaultRouter* router = service_.FindIp6DefaultRouter(parsed->target)) {
    service_.DestroyIp6DefaultRouter(*router);
  }
}

void Ipv6NeighborDiscovery::TakeRedirect(const Ipv6ReceivedMessage& message) {
  const Ipv6Header& header = message.header;
  if (!IsIpv6AddressLinkLocal(header.source) || !service_.FindIp6OwnAddress(header.destination)) return;
  const auto parsed = Redirect::Parse(message.message);
  if (!parsed || IsIpv6Multicast(parsed->destination)) return;
  const bool to_destination = SameIpv6Address(parsed->target, parsed->destination);
  if (!to_destination && !IsIpv6AddressLinkLocal(parsed->target)) return;
  // Only the router that the node now sends that destination to may send it elsewhere.
  const auto next_hop = service_.NextHopOf(parsed->destination, header.destination);
  if (!next_hop || !SameIpv6Address(*next_hop, header.source)) return;
  if (!service_.routes.RedirectIp6Destination(parsed->destination, header.destination, parsed->target)) return;
  if (const auto target_link = parsed->options.LinkAddressOption(kNdTargetLinkAddress)) {
    Ipv6NeighborEntry* entry = cache_.LearnLinkAddress(parsed->target, *target_link);
    if (entry != nullptr && !to_destination) entry->is_router = true;
  }
}

Result<std::optional<EFI_MAC_ADDRESS>> Ipv6NeighborDiscovery::ResolveNextHop(Ipv6InterfaceRecord& interface,
                                                                             const EFI_IPv6_ADDRESS& next_hop,
                                                                             Ipv6LinkSendToken& frame) {
  Ipv6NeighborEntry* entry = cache_.FindIp6Neighbor(next_hop);
  if (entry == nullptr) {
    entry = TRY(cache_.CreateIp6Neighbor(next_hop, nullptr));
    entry->interface = &interface;
    const auto source = service_.SelectIp6Source(next_hop);
    const auto sent = SendIp6NeighborSolicit(source ? &*source : nullptr, MakeSolicitedNodeAddress(next_hop), next_hop,
                                             source.has_value());
    if (!sent) {
      cache_.FreeIp6Neighbor(*entry, false, true, sent.error());
      return sent.error();
    }
    --entry->transmissions_left;
    entry->ticks = RetransmissionTicks() + 1;
  }
  if (entry->interface == nullptr) entry->interface = &interface;
  if (entry->state != NeighborState::kIncomplete) {
    Ipv6NeighborCache::NoteFrameSent(*entry);
    return std::optional(ToMac(entry->link_address));
  }
  Box<QueuedIp6Frame> queued = TRY(MakeBox<QueuedIp6Frame>());
  queued->token = &frame;
  cache_.QueueFrame(*entry, *queued.Release());
  return std::optional<EFI_MAC_ADDRESS>();
}

void Ipv6NeighborDiscovery::TransmitWaitingFrame(WaitingFrame& waiting, const LinkAddress& destination) {
  Box<QueuedIp6Frame> queued = Box<QueuedIp6Frame>::Adopt(static_cast<QueuedIp6Frame*>(&waiting));
  service_.TransmitIp6Frame(*queued->token, ToMac(destination));
}

void Ipv6NeighborDiscovery::FailWaitingFrame(WaitingFrame& waiting, EFI_STATUS status, bool unreachable) {
  Box<QueuedIp6Frame> queued = Box<QueuedIp6Frame>::Adopt(static_cast<QueuedIp6Frame*>(&waiting));
  Ipv6LinkSendToken& token = *queued->token;
  if (unreachable && token.packet) {
    EFI_IPv6_ADDRESS source{};
    if (CopyPacketBytes(*token.packet, kIpv6SourceOffset, MutableBytesOf(source)) == sizeof(source)) {
      service_.SendIp6Error(*token.packet, source, ICMP_V6_DEST_UNREACHABLE, ICMP_V6_ADDR_UNREACHABLE, std::nullopt);
    }
  }
  Ipv6ServiceRecord::CompleteIp6Frame(token, status);
}

void Ipv6NeighborDiscovery::ForgetNeighbor(Ipv6NeighborEntry& entry) {
  if (!entry.is_router) return;
  if (Ipv6DefaultRouter* router = service_.FindIp6DefaultRouter(entry.address)) {
    service_.DestroyIp6DefaultRouter(*router);
  }
}

void Ipv6NeighborDiscovery::AbortWaitingFrames(Ipv6InterfaceRecord& interface, EFI_STATUS status, Ipv6FrameMatch match,
                                               const void* context) {
  const auto matches = [&](WaitingFrame& frame) {
    return match == nullptr || match(*static_cast<QueuedIp6Frame&>(frame).token, context);
  };
  const WaitingFrameMatch view(matches);
  for (Ipv6NeighborEntry* entry = cache_.entries().First(); entry != nullptr;) {
    Ipv6NeighborEntry* next = cache_.entries().After(*entry);
    if (entry->interface == &interface && !entry->frames.empty()) {
      cache_.FreeIp6Neighbor(*entry, false, false, status, &view);
    }
    entry = next;
  }
}

bool Ipv6NeighborDiscovery::HasNeighbor(const EFI_IPv6_ADDRESS& address) const {
  return cache_.entries().FindIf(
             [&](const Ipv6NeighborEntry& entry) { return SameIpv6Address(entry.address, address); }) != nullptr;
}

void Ipv6NeighborDiscovery::VisitNeighbors(FunctionView<void(const Ipv6NeighborView&)> visit) const {
  for (const Ipv6NeighborEntry& entry : cache_.entries()) {
    visit({.address = entry.address,
           .link_address = ToMac(entry.link_address),
           .state = static_cast<Ipv6NeighborState>(entry.state)});
  }
}

EFI_STATUS Ipv6NeighborDiscovery::ChangeNeighbor(bool remove, const EFI_IPv6_ADDRESS& target,
                                                 const EFI_MAC_ADDRESS* link_address, uint64_t timeout,
                                                 bool override_entry) {
  Ipv6NeighborEntry* entry = cache_.FindIp6Neighbor(target);
  if (remove) {
    if (entry == nullptr) return EFI_NOT_FOUND;
    cache_.FreeIp6Neighbor(*entry, false, true, EFI_ABORTED);
    return EFI_SUCCESS;
  }
  LinkAddress given{};
  if (link_address != nullptr) std::copy_n(link_address->Addr, given.size(), given.begin());
  if (entry != nullptr) {
    if (!override_entry) return EFI_ACCESS_DENIED;
    if (link_address != nullptr) {
      entry->link_address = given;
      entry->learned = true;
    }
  } else {
    if (link_address == nullptr) return EFI_NOT_FOUND;
    auto created = cache_.CreateIp6Neighbor(target, &given);
    if (!created) return created.error();
    entry = *created;
  }
  entry->state = NeighborState::kReachable;
  entry->dynamic = timeout != 0;
  entry->ticks = timeout != 0 ? MillisecondsToTicks(timeout / kHundredNanosecondsPerMillisecond) : kNeverExpires;
  if (!entry->frames.empty()) cache_.OnIp6NeighborResolved(*entry);
  return EFI_SUCCESS;
}

Result<void> Ipv6NeighborDiscovery::SendIp6NeighborSolicit(const EFI_IPv6_ADDRESS* source,
                                                           const EFI_IPv6_ADDRESS& destination,
                                                           const EFI_IPv6_ADDRESS& target, bool with_link_address) {
  uint8_t buffer[NeighborSolicitation::kMinimumSize + kLinkAddressOptionSize];
  ByteWriter writer{MutableBytes(buffer)};
  const LinkAddress own = OwnLinkAddress();
  TRY(WriteNeighborSolicitation(writer, target, with_link_address ? &own : nullptr));
  const Bytes message = TRY(writer.Finish());
  return service_.SendIp6Icmp(interface_, IcmpHead(source != nullptr ? *source : kIpv6Unspecified, destination), {},
                              message);
}

Result<void> Ipv6NeighborDiscovery::SolicitNeighbor(Ipv6NeighborEntry& entry, bool unicast) {
  const auto source = service_.SelectIp6Source(entry.address);
  const EFI_IPv6_ADDRESS destination = unicast ? entry.address : MakeSolicitedNodeAddress(entry.address);
  return SendIp6NeighborSolicit(source ? &*source : nullptr, destination, entry.address, source.has_value());
}

Result<void> Ipv6NeighborDiscovery::SendRouterSolicitation() {
  uint8_t buffer[kRouterSolicitationSize];
  ByteWriter writer{MutableBytes(buffer)};
  TRY(WriteRouterSolicitation(writer));
  return service_.SendIp6Icmp(interface_, IcmpHead(kIpv6Unspecified, kAllRoutersGroup), {}, Bytes(buffer));
}

void Ipv6NeighborDiscovery::RestartRouterSolicitation() {
  service_.router_advertisement_received = false;
  service_.router_solicitations_left = kRouterSolicitations;
  solicitation_ticks_ = 10;  // The first after a second.
}

// Addresses.

bool Ipv6NeighborDiscovery::IsOwnOrPending(const EFI_IPv6_ADDRESS& address) {
  return service_.FindIp6OwnAddress(address) || dad_.IsPending(address);
}

size_t Ipv6NeighborDiscovery::PendingOrHeldAddresses() {
  size_t count = interface_ != nullptr ? interface_->address_count : 0;
  for ([[maybe_unused]] const Ipv6DadEntry& entry : dad_.entries()) ++count;
  for ([[maybe_unused]] const Ipv6DelayedJoin& join : dad_.delayed_joins()) ++count;
  return count;
}

uint8_t Ipv6NeighborDiscovery::CoveringPrefixLength(const EFI_IPv6_ADDRESS& address) {
  for (const Ipv6PrefixKind kind : {Ipv6PrefixKind::kOnLink, Ipv6PrefixKind::kAutonomous}) {
    if (const Ipv6PrefixEntry* prefix =
            service_.FindIp6PrefixEntry(kind, Ipv6ServiceRecord::kAnyPrefixLength, address)) {
      return prefix->prefix_length;
    }
  }
  return kDefaultPrefixLength;
}

Result<void> Ipv6NeighborDiscovery::AddIp6Address(const EFI_IPv6_ADDRESS& address, bool anycast, uint8_t prefix_length,
                                                  uint32_t valid_lifetime, uint32_t preferred_lifetime,
                                                  DadCallback callback, void* context) {
  if (interface_ == nullptr) return EFI_NOT_STARTED;
  Ipv6AddressInfo* held = nullptr;
  if (service_.FindIp6OwnAddress(address, nullptr, &held)) {
    if (held != nullptr) {
      held->valid_lifetime = valid_lifetime;
      held->preferred_lifetime = preferred_lifetime;
    }
    if (callback != nullptr) callback(true, address, context);
    return {};
  }
  if (PendingOrHeldAddresses() >= Ipv6InterfaceRecord::kMaximumAddresses) return EFI_OUT_OF_RESOURCES;
  Box<Ipv6AddressInfo> info = TRY(MakeBox<Ipv6AddressInfo>());
  info->address = address;
  info->is_anycast = anycast;
  info->prefix_length = prefix_length != 0 ? prefix_length : CoveringPrefixLength(address);
  info->valid_lifetime = valid_lifetime;
  info->preferred_lifetime = preferred_lifetime;
  TRY(dad_.StartDetection({.address = address, .address_info = info.Get(), .callback = callback, .context = context}));
  Ignore(info.Release());  // The detection holds it now.
  return {};
}

Result<void> Ipv6NeighborDiscovery::JoinSolicitedNodeGroup(const EFI_IPv6_ADDRESS& group) {
  return JoinIp6Group(interface_, group);
}

Result<void> Ipv6NeighborDiscovery::SendDadSolicitation(const Ipv6DadEntry& entry) {
  return SendIp6NeighborSolicit(nullptr, entry.solicited_node, entry.request.address, false);
}

void Ipv6NeighborDiscovery::OnIp6DadFinished(bool passed, Ipv6DadEntry& entry) {
  Box<Ipv6AddressInfo> info = Box<Ipv6AddressInfo>::Adopt(static_cast<Ipv6AddressInfo*>(entry.request.address_info));
  const EFI_IPv6_ADDRESS address = entry.request.address;
  const bool link_local = SameIpv6Address(address, service_.link_local_address);
  if (!passed) Ignore(LeaveIp6Group(entry.solicited_node));
  if (passed && link_local) {
    service_.link_local_usable = true;
    interface_->configured = true;
    Ignore(service_.CreateIp6PrefixEntry(Ipv6PrefixKind::kOnLink, kInfiniteLifetime, kInfiniteLifetime,
                                         kLinkLocalPrefixLength, kLinkLocalPrefix));
    settings_.OnLinkLocalReady();
  } else if (passed) {
    Ignore(service_.CreateIp6PrefixEntry(Ipv6PrefixKind::kOnLink, info->valid_lifetime, info->preferred_lifetime,
                                         info->prefix_length, address));
    interface_->addresses.PushFront(*info.Release());
    ++interface_->address_count;
    interface_->configured = true;
  } else if (link_local) {
    // Someone else has our link-local address: the service cannot speak on this link.
    Ignore(LeaveIp6Group(kAllNodesGroup));
    service_.NoteLinkLocalDadFailed();
  }
}

void Ipv6NeighborDiscovery::DiscardDadRequest(DadRequest& request) {
  Box<Ipv6AddressInfo>::Adopt(static_cast<Ipv6AddressInfo*>(std::exchange(request.address_info, nullptr))).Reset();
}

void Ipv6NeighborDiscovery::ForgetHeldAddresses(Ipv6InterfaceRecord& interface,
                                                FunctionView<bool(const Ipv6AddressInfo& info)> forget) {
  for (Ipv6AddressInfo* info = interface.addresses.First(); info != nullptr;) {
    Ipv6AddressInfo* next = interface.addresses.After(*info);
    if (forget(*info)) {
      Ignore(LeaveIp6Group(MakeSolicitedNodeAddress(info->address)));
      info->Unlink();
      --interface.address_count;
      Box<Ipv6AddressInfo>::Adopt(info).Reset();
    }
    info = next;
  }
}

void Ipv6NeighborDiscovery::RemoveIp6Addresses(Ipv6InterfaceRecord& interface, const EFI_IPv6_ADDRESS* prefix,
                                               uint8_t prefix_length) {
  const auto matches = [&](const EFI_IPv6_ADDRESS& address, uint8_t own_length) {
    if (prefix == nullptr) return true;
    if (prefix_length == kIpv6MaximumPrefix) return SameIpv6Address(address, *prefix);
    return own_length == prefix_length && Ipv6PrefixesMatch(address, *prefix, prefix_length);
  };
  ForgetHeldAddresses(interface,
                      [&](const Ipv6AddressInfo& info) { return matches(info.address, info.prefix_length); });
  if (&interface != interface_) return;
  // The interface goes: its detection ends without answers, since nobody is left to hear them.
  if (prefix == nullptr) return dad_.DropAll();
  // What is still being detected under the prefix goes too, and says so to whoever added it.
  dad_.CancelWhere([&](const EFI_IPv6_ADDRESS& address) {
    return !SameIpv6Address(address, service_.link_local_address) && matches(address, prefix_length);
  });
}

void Ipv6NeighborDiscovery::RemoveGlobalAddresses() {
  if (interface_ == nullptr) return;
  for (Ipv6AddressInfo* info = interface_->addresses.First(); info != nullptr;) {
    Ipv6AddressInfo* next = interface_->addresses.After(*info);
    service_.DestroyChildOnAddress(info->address);
    info = next;
  }
  ForgetHeldAddresses(*interface_, [](const Ipv6AddressInfo&) { return true; });
  // The link-local address stays, and so does its detection while it still runs: dropped, it would never become
  // usable, and with it neither DHCPv6 nor any address of the new policy.
  dad_.DropWhere(
      [&](const EFI_IPv6_ADDRESS& address) { return !SameIpv6Address(address, service_.link_local_address); });
  interface_->configured = service_.link_local_usable;
}

void Ipv6NeighborDiscovery::ForgetLearnedRoutes() {
  service_.CleanIp6DefaultRouters();
  service_.CleanIp6PrefixList(Ipv6PrefixKind::kOnLink);
  service_.CleanIp6PrefixList(Ipv6PrefixKind::kAutonomous);
  if (service_.link_local_usable) {
    Ignore(service_.CreateIp6PrefixEntry(Ipv6PrefixKind::kOnLink, kInfiniteLifetime, kInfiniteLifetime,
                                         kLinkLocalPrefixLength, kLinkLocalPrefix));
  }
}

void Ipv6NeighborDiscovery::TickNeighborDiscovery() {
  if (interface_ == nullptr || service_.link_local_dad_failed) return;
  if (settings_.Policy() == Ip6ConfigPolicyAutomatic && !service_.router_advertisement_received &&
      service_.router_solicitations_left > 0) {
    if (solicitation_ticks_ > 0) --solicitation_ticks_;
    if (solicitation_ticks_ == 0 && SendRouterSolicitation()) {
      --service_.router_solicitations_left;
      solicitation_ticks_ = kRouterSolicitationTicks;
    }
  }
  if (!dad_.Tick(settings_.DadTransmits(), RetransmissionTicks())) return;
  // The detection may have found the link-local address taken.
  if (service_.link_local_dad_failed) return;
  Ignore(cache_.TickNeighbors(RetransmissionTicks()));
}

}  // namespace lumvo::network::ipv6
