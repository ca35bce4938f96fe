// The members of EFI_IP4_PROTOCOL, the children's tokens, and the hand-over of received datagrams to receive tokens.
// Every member works at TPL_CALLBACK; the receivers' recycle events come at TPL_NOTIFY, so the list of delivered
// datagrams is changed only at that priority.
#include "network/ipv4/child.h"

#include "base/containers/scope_exit.h"
#include "base/containers/vector.h"
#include "base/net/address.h"
#include "base/net/layer_utilities.h"
#include "network/ipv4/service.h"

namespace lumvo::network::ipv4 {
namespace {

constexpr EFI_IP4_PROTOCOL kIp4Protocol{
    .GetModeData = Method<&Ipv4ChildRecord::Ip4ChildGetModeData>,
    .Configure = Method<&Ipv4ChildRecord::Ip4ChildConfigure>,
    .Groups = Method<&Ipv4ChildRecord::Ip4ChildGroups>,
    .Routes = Method<&Ipv4ChildRecord::Ip4ChildRoutes>,
    .Transmit = Method<&Ipv4ChildRecord::Ip4ChildTransmit>,
    .Receive = Method<&Ipv4ChildRecord::Ip4ChildReceive>,
    .Cancel = Method<&Ipv4ChildRecord::Ip4ChildCancel>,
    .Poll = Method<&Ipv4ChildRecord::Ip4ChildPoll>,
};

// The ICMP messages that the layer knows, as GetModeData reports them.
constinit EFI_IP4_ICMP_TYPE icmp_types[] = {
    {0, 0},  {3, 0},  {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}, {3, 7},  {3, 8},  {3, 9},  {3, 10},
    {3, 11}, {3, 12}, {4, 0}, {5, 0}, {5, 1}, {5, 2}, {5, 3}, {8, 0}, {11, 0}, {11, 1}, {12, 0},
};

constexpr uint32_t kForever = 0xFFFFFFFF;
constexpr uint64_t kMicrosecondsPerSecond = 1000000;
constexpr uint32_t kMaximumOptions = Ipv4Header::kMaximumSize - Ipv4Header::kMinimumSize;

// Seconds of a time-out in microseconds, rounded up, without wrapping.
uint64_t LifeOf(uint32_t microseconds) {
  return (uint64_t{microseconds} + kMicrosecondsPerSecond - 1) / kMicrosecondsPerSecond;
}

bool SameEventOrToken(const KeyValueMap::Item& item, const EFI_IP4_COMPLETION_TOKEN* token) {
  const auto* queued = static_cast<const EFI_IP4_COMPLETION_TOKEN*>(item.key);
  return queued == token || queued->Event == token->Event;
}

bool RejectQueuedIp4Token(KeyValueMap& map, const EFI_IP4_COMPLETION_TOKEN* token) {
  bool found = false;
  Ignore(map.VisitKeyValuePairs([&](KeyValueMap::Item& item) -> Result<void> {
    found = found || SameEventOrToken(item, token);
    return {};
  }));
  return found;
}

}  // namespace

Ipv4ChildRecord::Ipv4ChildRecord(Ipv4ServiceRecord& service) : Implements(kIp4Protocol), service_(service) {}

Ipv4ChildRecord::~Ipv4ChildRecord() {
  while (PacketBuffer* packet = received_.PopFront()) ReleasePacketBuffer(*packet);
  // What a receiver still holds stays its own; its recycle then finds no child.
  const RaisedTpl raised(TPL_NOTIFY);
  while (Ipv4ReceiveWrap* wrap = delivered_.PopFront()) wrap->child = nullptr;
  PoolRelease(mode_routes_);
  PoolRelease(groups);
}

Result<void> Ipv4ChildRecord::Install(EFI_HANDLE& handle) {
  installed_ = TRY(InstalledProtocols::Install(handle, {Implements::Interface()}));
  auto opened = OpenedProtocol<EFI_MANAGED_NETWORK_PROTOCOL>::Open(
      service_.mnp_child, service_.image, installed_.Handle(), EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
  if (!opened) {
    Ignore(installed_.Uninstall());
    return opened.error();
  }
  mnp_opened_ = std::move(*opened);
  handle = handle_ = installed_.Handle();
  return {};
}

Result<void> Ipv4ChildRecord::Uninstall() {
  mnp_opened_.Close();
  if (interface_ != nullptr && interface_->arp_child != nullptr) {
    Ignore(BootServices().CloseProtocol(interface_->arp_child, &EFI_ARP_PROTOCOL::kGuid, service_.image, handle_));
  }
  if (const auto uninstalled = installed_.Uninstall(); !uninstalled) {
    Ignore(Reinstall());
    return uninstalled;
  }
  return {};
}

Result<void> Ipv4ChildRecord::Reinstall() {
  if (installed_.Handle() == nullptr) {
    EFI_HANDLE handle = handle_;
    installed_ = TRY(InstalledProtocols::Install(handle, {Implements::Interface()}));
  }
  mnp_opened_ = TRY(OpenedProtocol<EFI_MANAGED_NETWORK_PROTOCOL>::Open(service_.mnp_child, service_.image, handle_,
                                                                       EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER));
  if (interface_ != nullptr && interface_->arp_child != nullptr) {
    void* arp = nullptr;
    TRY(BootServices().OpenProtocol(interface_->arp_child, &EFI_ARP_PROTOCOL::kGuid, &arp, service_.image, handle_,
                                    EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER));
  }
  return {};
}

bool Ipv4ChildRecord::IsUsable() const {
  return configured_ && (!configuration_.UseDefaultAddress || interface_->configured);
}

EFI_STATUS Ipv4ChildRecord::Ip4ChildGetModeData(EFI_IP4_MODE_DATA* mode,
                                                EFI_MANAGED_NETWORK_CONFIG_DATA* network_configuration,
                                                EFI_SIMPLE_NETWORK_MODE* network_mode) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (mode != nullptr) {
    *mode = {
        .IsStarted = configured_,
        .MaxPacketSize = service_.max_packet_size,
        .ConfigData = configuration_,
        .IsConfigured = false,
        .GroupCount = group_count,
        .GroupTable = groups,
        .RouteCount = 0,
        .RouteTable = nullptr,
        .IcmpTypeCount = static_cast<uint32_t>(std::size(icmp_types)),
        .IcmpTypeList = icmp_types,
    };
    if (configured_) {
      mode->ConfigData.StationAddress = Ipv4ToNetwork(interface_->address);
      mode->ConfigData.SubnetMask = Ipv4ToNetwork(interface_->mask);
      mode->IsConfigured = interface_->configured;
      PoolRelease(std::exchange(mode_routes_, nullptr));
      Ipv4RouteTable* chained = routes_->Next();
      const uint32_t count = routes_->RouteCount() + (chained != nullptr ? chained->RouteCount() : 0);
      if (count != 0) {
        mode_routes_ = static_cast<EFI_IP4_ROUTE_TABLE*>(PoolAlloc(count * sizeof(EFI_IP4_ROUTE_TABLE)));
        if (mode_routes_ == nullptr) return EFI_OUT_OF_RESOURCES;
        uint32_t index = 0;
        const auto add = [&](const Ipv4Route& route) {
          mode_routes_[index++] = {Ipv4ToNetwork(route.destination & route.netmask), Ipv4ToNetwork(route.netmask),
                                   Ipv4ToNetwork(route.next_hop)};
        };
        for (uint32_t prefix = kIpv4MaximumPrefix + 1; prefix-- > 0;) {
          routes_->VisitRoutesWithPrefix(prefix, add);
          if (chained != nullptr) chained->VisitRoutesWithPrefix(prefix, add);
        }
        mode->RouteCount = count;
        mode->RouteTable = mode_routes_;
      }
    }
  }
  return service_.mnp->GetModeData(service_.mnp, network_configuration, network_mode);
}

Result<void> Ipv4ChildRecord::ConfigureFirst(const EFI_IP4_CONFIG_DATA& configuration, uint32_t address,
                                             uint32_t mask) {
  Ipv4RouteTable* routes = TRY(Ipv4RouteTable::CreateIp4RouteTable());
  ScopeExit free_routes([&] { Ipv4RouteTable::FreeIp4RouteTable(routes); });
  Ipv4Interface* interface = nullptr;
  if (!configuration.UseDefaultAddress) {
    interface = service_.interfaces.FindIf([&](const Ipv4Interface& candidate) {
      return candidate.configured && candidate.address == address && candidate.mask == mask &&
             // The default interface may be rebuilt under the policy: a child with its own address stays apart.
             &candidate != service_.default_interface;
    });
    if (interface != nullptr) {
      ++interface->reference_count;
    } else {
      interface = TRY(CreateIp4Interface(service_));
      if (!SetIp4InterfaceAddress(*interface, address, mask)) {
        ReleaseIp4Interface(interface, nullptr);
        return EFI_DEVICE_ERROR;
      }
      service_.interfaces.PushBack(*interface);
    }
    if (const auto added = routes->AddIp4Route(address & mask, mask, 0); !added) {
      ReleaseIp4Interface(interface, nullptr);
      return added.error();
    }
  } else {
    if (service_.state == Ipv4ServiceState::kNotStarted && service_.settings.Policy() != Ip4Config2PolicyDhcp) {
      const EFI_IP4_CONFIG2_POLICY dhcp = Ip4Config2PolicyDhcp;
      EFI_IP4_CONFIG2_PROTOCOL* settings = service_.settings.Interface();
      TRY(settings->SetData(settings, Ip4Config2DataTypePolicy, sizeof(dhcp), &dhcp));
    }
    interface = service_.default_interface;
    ++interface->reference_count;
    routes->ChainTo(service_.default_routes->Retain());
  }
  if (interface->arp_child != nullptr) {
    void* arp = nullptr;
    const EFI_STATUS status =
        BootServices().OpenProtocol(interface->arp_child, &EFI_ARP_PROTOCOL::kGuid, &arp, service_.image, handle_,
                                    EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER);
    if (EFI_ERROR(status)) {
      if (Ipv4RouteTable* chained = routes->Next()) {
        routes->ChainTo(nullptr);
        Ipv4RouteTable::FreeIp4RouteTable(chained);
      }
      ReleaseIp4Interface(interface, nullptr);
      return status;
    }
  }
  free_routes.Cancel();
  routes_ = routes;
  interface_ = interface;
  interface->children.PushBack(*this);
  configuration_ = configuration;
  configured_ = true;
  if (configuration.UseDefaultAddress && !interface->configured) return EFI_NO_MAPPING;
  return {};
}

EFI_STATUS Ipv4ChildRecord::Ip4ChildConfigure(const EFI_IP4_CONFIG_DATA* configuration) {
  const RaisedTpl raised(TPL_CALLBACK);
  Result<void> outcome;
  if (configuration == nullptr) {
    outcome = TearDownIp4Child();
  } else {
    const uint32_t address = Ipv4ToHost(configuration->StationAddress);
    const uint32_t mask = Ipv4ToHost(configuration->SubnetMask);
    if (!configuration->UseDefaultAddress && !IsValidIp4Station(address, mask)) return EFI_INVALID_PARAMETER;
    if (configured_) {
      if (configuration->UseDefaultAddress != configuration_.UseDefaultAddress) {
        outcome = EFI_ALREADY_STARTED;
      } else if (!configuration->UseDefaultAddress && (address != interface_->address || mask != interface_->mask)) {
        outcome = EFI_ALREADY_STARTED;
      } else if (configuration->UseDefaultAddress && !interface_->configured) {
        outcome = EFI_NO_MAPPING;
      } else if (!AbortIp4ChildTokens(nullptr)) {
        outcome = EFI_DEVICE_ERROR;
      } else {
        configuration_ = *configuration;
      }
    } else {
      outcome = ConfigureFirst(*configuration, address, mask);
    }
  }
  Ignore(service_.RefreshIp4ReceiveFilter(false));
  return outcome.Status();
}

EFI_STATUS Ipv4ChildRecord::Ip4ChildGroups(BOOLEAN join, const EFI_IPv4_ADDRESS* group) {
  if ((join && group == nullptr) || (group != nullptr && !IsIpv4Multicast(Ipv4ToHost(*group)))) {
    return EFI_INVALID_PARAMETER;
  }
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  if (!IsUsable()) return EFI_NO_MAPPING;
  return service_.ChangeIp4ChildGroups(*this, join, group).Status();
}

EFI_STATUS Ipv4ChildRecord::Ip4ChildRoutes(BOOLEAN delete_route, const EFI_IPv4_ADDRESS* subnet,
                                           const EFI_IPv4_ADDRESS* mask, const EFI_IPv4_ADDRESS* gateway) {
  if (subnet == nullptr || mask == nullptr || gateway == nullptr) return EFI_INVALID_PARAMETER;
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  if (!IsUsable()) return EFI_NO_MAPPING;
  const uint32_t destination = Ipv4ToHost(*subnet);
  const uint32_t netmask = Ipv4ToHost(*mask);
  const uint32_t next_hop = Ipv4ToHost(*gateway);
  if (GetIpv4PrefixLength(netmask) == kIpv4NotContiguous) return EFI_INVALID_PARAMETER;
  if (next_hop != 0 && ((interface_->mask != kIpv4Broadcast && !interface_->HoldsInSubnet(next_hop)) ||
                        interface_->IsBroadcast(next_hop))) {
    return EFI_INVALID_PARAMETER;
  }
  if (delete_route) return routes_->DeleteIp4Route(destination, netmask, next_hop).Status();
  return routes_->AddIp4Route(destination, netmask, next_hop).Status();
}

EFI_STATUS Ipv4ChildRecord::Ip4ChildTransmit(EFI_IP4_COMPLETION_TOKEN* token) {
  if (!configured_) return EFI_NOT_STARTED;
  const RaisedTpl raised(TPL_CALLBACK);
  if (!IsUsable()) return EFI_NO_MAPPING;
  return Transmit(token).Status();
}

Result<void> Ipv4ChildRecord::Transmit(EFI_IP4_COMPLETION_TOKEN* token) {
  if (token == nullptr || token->Event == nullptr || token->Packet.TxData == nullptr) return EFI_INVALID_PARAMETER;
  const EFI_IP4_TRANSMIT_DATA& data = *token->Packet.TxData;
  if (data.TotalDataLength == 0 || data.FragmentCount == 0) return EFI_INVALID_PARAMETER;
  if (data.TotalDataLength > Ipv4Header::kMaximumTotalLength) return EFI_BAD_BUFFER_SIZE;
  const std::span fragments(reinterpret_cast<const PacketFragment*>(data.FragmentTable), data.FragmentCount);
  uint64_t sum = 0;
  for (const PacketFragment& fragment : fragments) {
    if (fragment.FragmentBuffer == nullptr || fragment.FragmentLength == 0) return EFI_INVALID_PARAMETER;
    sum += fragment.FragmentLength;
  }
  if (sum != data.TotalDataLength) return EFI_INVALID_PARAMETER;

  Ipv4Head head;
  Bytes options;
  uint32_t gateway = 0;
  if (!configuration_.RawData) {
    if (data.OptionsLength != 0) {
      if (data.OptionsLength > kMaximumOptions || data.OptionsBuffer == nullptr) return EFI_INVALID_PARAMETER;
      options = {static_cast<const uint8_t*>(data.OptionsBuffer), data.OptionsLength};
      if (!IsValidIp4Options(options, Ipv4OptionsUse::kSent)) return EFI_INVALID_PARAMETER;
    }
    if (const EFI_IP4_OVERRIDE_DATA* override = data.OverrideData) {
      const uint32_t source = Ipv4ToHost(override->SourceAddress);
      if (ClassifyIpv4Address(source) > Ipv4AddressClass::kC || source == kIpv4Broadcast ||
          interface_->IsBroadcast(source)) {
        return EFI_INVALID_PARAMETER;
      }
      gateway = Ipv4ToHost(override->GatewayAddress);
      if (gateway != 0 && (ClassifyIpv4Address(gateway) > Ipv4AddressClass::kC || !interface_->HoldsInSubnet(gateway) ||
                           interface_->IsBroadcast(gateway))) {
        return EFI_INVALID_PARAMETER;
      }
    }
    const uint64_t header_length = Ipv4Header::kMinimumSize + ((options.size() + 3) & ~size_t{3});
    if (header_length > Ipv4Header::kMaximumSize ||
        header_length + data.TotalDataLength > Ipv4Header::kMaximumTotalLength) {
      return EFI_BAD_BUFFER_SIZE;
    }
  }
  if (RejectQueuedIp4Token(transmit_tokens_, token)) return EFI_ACCESS_DENIED;

  // A raw child's data begins with its header, which goes as it stands; the rest follows it.
  auto payload = TRY(Vector<PacketFragment>::CopyOf(fragments));
  constexpr uint16_t kDontFragmentField = 0x4000;
  if (configuration_.RawData) {
    const PacketFragment first = fragments.front();
    ByteReader reader({static_cast<const uint8_t*>(first.FragmentBuffer), first.FragmentLength});
    // A header that does not fit the first fragment is refused, rather than read past it.
    const auto raw = Ipv4Header::Parse(reader);
    if (!raw || !raw->DontFragment()) return EFI_INVALID_PARAMETER;
    if (data.TotalDataLength > service_.max_packet_size) return EFI_BAD_BUFFER_SIZE;
    head = {.type_of_service = raw->type_of_service,
            .fragment = static_cast<uint16_t>(raw->flags << 13 | raw->fragment_offset),
            .time_to_live = raw->time_to_live,
            .protocol = raw->protocol,
            .source = raw->source,
            .destination = raw->destination,
            .identification = raw->identification,
            .raw = true};
    options = raw->options;
    const auto header_length = static_cast<uint32_t>(raw->HeaderLength());
    if (header_length == first.FragmentLength) {
      payload.Erase(0);
    } else {
      payload[0].FragmentBuffer = static_cast<uint8_t*>(first.FragmentBuffer) + header_length;
      payload[0].FragmentLength -= header_length;
    }
    if (payload.empty()) return EFI_INVALID_PARAMETER;
  } else {
    head.destination = Ipv4ToHost(data.DestinationAddress);
    if (const EFI_IP4_OVERRIDE_DATA* override = data.OverrideData) {
      head.type_of_service = override->TypeOfService;
      head.time_to_live = override->TimeToLive;
      head.protocol = override->Protocol;
      head.fragment = override->DoNotFragment ? kDontFragmentField : 0;
      head.source = Ipv4ToHost(override->SourceAddress);
    } else {
      head.type_of_service = configuration_.TypeOfService;
      head.time_to_live = configuration_.TimeToLive;
      head.protocol = configuration_.DefaultProtocol;
      head.fragment = configuration_.DoNotFragment ? kDontFragmentField : 0;
      head.source = interface_->address;
    }
    if ((head.fragment & kDontFragmentField) != 0 &&
        ((options.size() + 3) & ~size_t{3}) + uint64_t{data.TotalDataLength} > service_.max_packet_size) {
      return EFI_BAD_BUFFER_SIZE;
    }
  }

  Box<Ipv4TransmitWrap> wrap = TRY(MakeBox<Ipv4TransmitWrap>());
  wrap->child = this;
  wrap->token = token;
  wrap->life = LifeOf(configuration_.TransmitTimeout);
  Packet packet =
      TRY(WrapFragmentsWithHeader(payload.View(), Ipv4ServiceRecord::kHeadRoom, 0, ReleaseIp4TransmitWrap, wrap.Get()));
  Ipv4TransmitWrap& held = *wrap.Release();
  held.packet = packet.Get();
  token->Status = EFI_NOT_READY;
  if (!transmit_tokens_.AppendKeyValuePair(token, &held)) return EFI_OUT_OF_RESOURCES;
  held.sent = true;
  held.held_by_transmit = &packet;
  // The link's frames take their own references; ours goes either way, and without being marked sent on failure.
  const auto sent =
      service_.SendIp4Packet(this, packet.Share(), head, options, gateway, CompleteIp4ChildTransmit, &held, &held);
  held.held_by_transmit = nullptr;
  if (!sent) held.sent = false;
  return sent;
}

void Ipv4ChildRecord::CompleteIp4ChildTransmit(Ipv4ChildRecord* /*child*/, Packet /*packet*/, EFI_STATUS status,
                                               uint64_t /*flags*/, void* wrap) {
  static_cast<Ipv4TransmitWrap*>(wrap)->token->Status = status;
}

void Ipv4ChildRecord::ReleaseIp4TransmitWrap(void* context) {
  Box<Ipv4TransmitWrap> wrap = Box<Ipv4TransmitWrap>::Adopt(static_cast<Ipv4TransmitWrap*>(context));
  if (wrap->ipsec_recycle != nullptr) Ignore(BootServices().SignalEvent(wrap->ipsec_recycle));
  if (wrap->child != nullptr) {
    if (KeyValueMap::Item* item = wrap->child->transmit_tokens_.FindKey(wrap->token)) {
      wrap->child->transmit_tokens_.RemoveKeyValuePair(*item);
    }
  }
  if (wrap->sent) {
    Ignore(BootServices().SignalEvent(wrap->token->Event));
    RunDeferredCalls();
  }
}

EFI_STATUS Ipv4ChildRecord::Ip4ChildReceive(EFI_IP4_COMPLETION_TOKEN* token) {
  if (token == nullptr || token->Event == nullptr) return EFI_INVALID_PARAMETER;
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  if (RejectQueuedIp4Token(receive_tokens_, token)) return EFI_ACCESS_DENIED;
  if (const auto appended = receive_tokens_.AppendKeyValuePair(token, nullptr); !appended) return appended.Status();
  // Once queued, the token is the caller's answer: a delivery that fails now is tried again with the next datagram.
  Ignore(HandOverIp4Packets());
  RunDeferredCalls();
  return EFI_SUCCESS;
}

Result<void> Ipv4ChildRecord::AbortIp4ChildTokens(EFI_IP4_COMPLETION_TOKEN* token) {
  bool found = false;
  const auto matches = [&](const KeyValueMap::Item& item) { return token == nullptr || item.key == token; };
  // Collected first: cancelling a frame may complete the token and take it out of the map.
  Vector<const PacketBuffer*> packets;
  TRY(transmit_tokens_.VisitKeyValuePairs([&](KeyValueMap::Item& item) -> Result<void> {
    if (matches(item)) TRY(packets.Append(static_cast<Ipv4TransmitWrap*>(item.value)->packet));
    return {};
  }));
  for (const PacketBuffer* packet : packets.View()) {
    found = true;
    AbortIp4InterfaceFrames(*interface_, EFI_ABORTED, FrameOfPacket, packet);
  }
  TRY(receive_tokens_.VisitKeyValuePairs([&](KeyValueMap::Item& item) -> Result<void> {
    if (!matches(item)) return {};
    auto* receive = static_cast<EFI_IP4_COMPLETION_TOKEN*>(item.key);
    receive_tokens_.RemoveKeyValuePair(item);
    receive->Packet.RxData = nullptr;
    receive->Status = EFI_ABORTED;
    Ignore(BootServices().SignalEvent(receive->Event));
    found = true;
    return {};
  }));
  RunDeferredCalls();
  if (token != nullptr) return found ? Result<void>() : EFI_NOT_FOUND;
  if (!transmit_tokens_.empty() || !receive_tokens_.empty()) return EFI_DEVICE_ERROR;
  return {};
}

EFI_STATUS Ipv4ChildRecord::Ip4ChildCancel(EFI_IP4_COMPLETION_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  if (!IsUsable()) return EFI_NO_MAPPING;
  return AbortIp4ChildTokens(token).Status();
}

EFI_STATUS Ipv4ChildRecord::Ip4ChildPoll() {
  if (!configured_) return EFI_NOT_STARTED;
  return service_.mnp->Poll(service_.mnp);
}

Result<void> Ipv4ChildRecord::TearDownIp4Child() {
  if (configured_) {
    if (!AbortIp4ChildTokens(nullptr)) return EFI_DEVICE_ERROR;
    if (!service_.ChangeIp4ChildGroups(*this, false, nullptr)) return EFI_DEVICE_ERROR;
  }
  if (interface_ != nullptr) {
    ListNode<Ipv4ChildOfInterfaceTag>::Unlink();
    if (interface_->arp_child != nullptr) {
      Ignore(BootServices().CloseProtocol(interface_->arp_child, &EFI_ARP_PROTOCOL::kGuid, service_.image, handle_));
    }
    ReleaseIp4Interface(std::exchange(interface_, nullptr), this);
  }
  if (routes_ != nullptr) {
    if (Ipv4RouteTable* chained = routes_->Next()) {
      routes_->ChainTo(nullptr);
      Ipv4RouteTable::FreeIp4RouteTable(chained);
    }
    Ipv4RouteTable::FreeIp4RouteTable(std::exchange(routes_, nullptr));
  }
  PoolRelease(std::exchange(mode_routes_, nullptr));
  while (PacketBuffer* packet = received_.PopFront()) ReleasePacketBuffer(*packet);
  received_count_ = 0;
  receive_tokens_.ClearKeyValueMap();
  transmit_tokens_.ClearKeyValueMap();
  configured_ = false;
  return {};
}

bool Ipv4ChildRecord::Accepts(const Ipv4Header& header, uint8_t quoted_protocol, Ipv4CastKind cast,
                              bool icmp_error) const {
  if (!configured_ || configuration_.ReceiveTimeout == kForever) return false;
  if (configuration_.AcceptPromiscuous) return true;
  uint8_t protocol = header.protocol;
  if (icmp_error && configuration_.DefaultProtocol != kIpProtocolIcmp) {
    if (!configuration_.AcceptIcmpErrors) return false;
    protocol = quoted_protocol;
  }
  if (!configuration_.AcceptAnyProtocol && configuration_.DefaultProtocol != protocol) return false;
  if (IsBroadcastCast(cast) && !configuration_.AcceptBroadcast) return false;
  if (cast == Ipv4CastKind::kMulticast && (configuration_.UseDefaultAddress || interface_->address != 0)) {
    const std::span<const EFI_IPv4_ADDRESS> joined(groups, group_count);
    return std::ranges::any_of(joined,
                               [&](const EFI_IPv4_ADDRESS& group) { return Ipv4ToHost(group) == header.destination; });
  }
  return true;
}

void Ipv4ChildRecord::Enqueue(Packet packet) {
  Ipv4ReceiveInfo::Of(*packet).life =
      static_cast<uint32_t>(std::min<uint64_t>(LifeOf(configuration_.ReceiveTimeout), kForever));
  received_.PushBack(*packet.Release());
  // A receiver that does not keep up loses the oldest.
  if (++received_count_ > kReceivedQueueLimit) {
    ReleasePacketBuffer(*received_.PopFront());
    --received_count_;
  }
}

void Ipv4ChildRecord::Tick() {
  for (PacketBuffer* packet = received_.First(); packet != nullptr;) {
    PacketBuffer* next = received_.After(*packet);
    uint32_t& life = Ipv4ReceiveInfo::Of(*packet).life;
    if (life != 0 && --life == 0) {
      received_.Remove(*packet);
      --received_count_;
      ReleasePacketBuffer(*packet);
    }
    packet = next;
  }
  Vector<const PacketBuffer*> expired;
  Ignore(transmit_tokens_.VisitKeyValuePairs([&](KeyValueMap::Item& item) -> Result<void> {
    auto& wrap = *static_cast<Ipv4TransmitWrap*>(item.value);
    if (wrap.life != 0 && --wrap.life == 0) Ignore(expired.Append(wrap.packet));
    return {};
  }));
  for (const PacketBuffer* packet : expired.View()) {
    AbortIp4InterfaceFrames(*interface_, EFI_ABORTED, FrameOfPacket, packet);
  }
}

Result<Ipv4ReceiveWrap*> Ipv4ChildRecord::BuildIp4ReceiveRecord(Packet datagram) {
  Box<Ipv4ReceiveWrap> wrap = TRY(MakeBox<Ipv4ReceiveWrap>());
  const Ipv4ReceiveInfo& info = Ipv4ReceiveInfo::Of(*datagram);
  const uint32_t header_length = info.header_length;
  Packet data;
  if (configuration_.RawData) {
    data = std::move(datagram);
  } else {
    CopyPacketBytes(*datagram, 0, MutableBytes(wrap->header).first(header_length));
    if (datagram->total_size > header_length) {
      data = TRY(SlicePacketBuffer(*datagram, header_length, datagram->total_size - header_length, 0));
    }
  }
  const uint32_t fragments = data ? CountPacketFragments(*data) : 0;
  const size_t size = sizeof(EFI_IP4_RECEIVE_DATA) + std::max<uint32_t>(fragments, 1) * sizeof(EFI_IP4_FRAGMENT_DATA);
  wrap->receive_data = static_cast<EFI_IP4_RECEIVE_DATA*>(PoolAllocZeroed(size));
  if (wrap->receive_data == nullptr) return EFI_OUT_OF_RESOURCES;
  wrap->recycle = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, {RecycleIp4ReceiveData, wrap.Get()}));
  EFI_IP4_RECEIVE_DATA& receive = *wrap->receive_data;
  receive.RecycleSignal = wrap->recycle.Get();
  if (!configuration_.RawData) {
    receive.HeaderLength = header_length;
    receive.Header = reinterpret_cast<EFI_IP4_HEADER*>(wrap->header);
    receive.OptionsLength = header_length - static_cast<uint32_t>(Ipv4Header::kMinimumSize);
    receive.Options = receive.OptionsLength != 0 ? wrap->header + Ipv4Header::kMinimumSize : nullptr;
  }
  if (data) {
    receive.DataLength = data->total_size;
    const auto listed =
        TRY(ListPacketFragments(*data, {reinterpret_cast<PacketFragment*>(receive.FragmentTable), fragments}));
    receive.FragmentCount = static_cast<uint32_t>(listed.size());
  }
  wrap->packet = std::move(data);
  wrap->child = this;
  return wrap.Release();
}

void Ipv4ChildRecord::RecycleIp4ReceiveData(EFI_EVENT /*event*/, void* context) {
  Box<Ipv4ReceiveWrap> wrap = Box<Ipv4ReceiveWrap>::Adopt(static_cast<Ipv4ReceiveWrap*>(context));
  // The wrap leaves the delivered list, or is alone since its child went.
  wrap->Unlink();
}

Result<void> Ipv4ChildRecord::HandOverIp4Packets() {
  while (!received_.empty() && !receive_tokens_.empty()) {
    PacketBuffer* first = received_.First();
    auto clone = SlicePacketBuffer(*first, 0, first->total_size, 0);
    if (!clone) return EFI_OUT_OF_RESOURCES;
    const EFI_STATUS status = Ipv4ReceiveInfo::Of(*first).status;
    Ipv4ReceiveWrap* wrap = TRY(BuildIp4ReceiveRecord(std::move(*clone)));
    received_.Remove(*first);
    --received_count_;
    ReleasePacketBuffer(*first);
    {
      const RaisedTpl raised(TPL_NOTIFY);
      delivered_.PushBack(*wrap);
    }
    auto* token = static_cast<EFI_IP4_COMPLETION_TOKEN*>(receive_tokens_.TakeFirstKeyValuePair());
    token->Status = status;
    token->Packet.RxData = wrap->receive_data;
    Ignore(BootServices().SignalEvent(token->Event));
  }
  return {};
}

}  // namespace lumvo::network::ipv4
