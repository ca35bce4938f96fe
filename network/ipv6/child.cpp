// The members of EFI_IP6_PROTOCOL, the children's tokens, and the hand-over of received datagrams to receive tokens.
// Every member works at TPL_CALLBACK; the receivers' recycle events come at TPL_NOTIFY, so the list of delivered
// datagrams is changed only at that priority.
#include "network/ipv6/child.h"

#include "base/containers/vector.h"
#include "base/net/address.h"
#include "base/net/layer_utilities.h"

namespace lumvo::network::ipv6 {
namespace {

constexpr EFI_IP6_PROTOCOL kIp6Protocol{
    .GetModeData = Method<&Ipv6ChildRecord::Ip6ChildGetModeData>,
    .Configure = Method<&Ipv6ChildRecord::Ip6ChildConfigure>,
    .Groups = Method<&Ipv6ChildRecord::Ip6ChildGroups>,
    .Routes = Method<&Ipv6ChildRecord::Ip6ChildRoutes>,
    .Neighbors = Method<&Ipv6ChildRecord::Ip6ChildNeighbors>,
    .Transmit = Method<&Ipv6ChildRecord::Ip6ChildTransmit>,
    .Receive = Method<&Ipv6ChildRecord::Ip6ChildReceive>,
    .Cancel = Method<&Ipv6ChildRecord::Ip6ChildCancel>,
    .Poll = Method<&Ipv6ChildRecord::Ip6ChildPoll>,
};

// The ICMPv6 messages that the layer knows, as GetModeData reports them.
constexpr EFI_IP6_ICMP_TYPE kIcmpTypes[] = {
    {1, 0}, {1, 1},   {1, 2},   {1, 3},   {1, 4},   {1, 5},   {1, 6},   {2, 0},   {3, 0},   {3, 1},   {4, 0},   {4, 1},
    {4, 2}, {128, 0}, {129, 0}, {130, 0}, {131, 0}, {143, 0}, {132, 0}, {133, 0}, {134, 0}, {135, 0}, {136, 0},
};

constexpr uint32_t kForever = 0xFFFFFFFF;
constexpr uint32_t kMaximumTransmit = 65536;
// Next headers that a child may not make its default: extension headers, IPv4 and IPv6 in IPv6, and the like.
constexpr uint8_t kRefusedDefaultProtocols[] = {0, 1, 2, 41, 43, 44, 59, 60, 124};

bool RejectQueuedIp6Token(KeyValueMap& map, const EFI_IP6_COMPLETION_TOKEN* token) {
  return common::RejectQueuedToken(map, token);
}

// A copy of what a list holds, in pool memory that the caller frees; null for none.
template <class T>
Result<T*> CopyToPool(std::span<const T> elements) {
  if (elements.empty()) return nullptr;
  auto* copy = static_cast<T*>(PoolAlloc(elements.size_bytes()));
  if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
  std::ranges::copy(elements, copy);
  return copy;
}

}  // namespace

Ipv6ChildRecord::Ipv6ChildRecord(Ipv6ServiceRecord& service) : Implements(kIp6Protocol), service_(service) {}

Ipv6ChildRecord::~Ipv6ChildRecord() = default;

Result<void> Ipv6ChildRecord::Install(EFI_HANDLE& handle) {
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

Result<void> Ipv6ChildRecord::Uninstall() {
  mnp_opened_.Close();
  if (const auto uninstalled = installed_.Uninstall(); !uninstalled) {
    Ignore(Reinstall());
    return uninstalled;
  }
  return {};
}

Result<void> Ipv6ChildRecord::Reinstall() {
  if (installed_.Handle() == nullptr) {
    EFI_HANDLE handle = handle_;
    installed_ = TRY(InstalledProtocols::Install(handle, {Implements::Interface()}));
  }
  mnp_opened_ = TRY(OpenedProtocol<EFI_MANAGED_NETWORK_PROTOCOL>::Open(service_.mnp_child, service_.image, handle_,
                                                                       EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER));
  return {};
}

Result<void> Ipv6ChildRecord::FillModeData(EFI_IP6_MODE_DATA& mode) {
  mode = {.IsStarted = configured_, .MaxPacketSize = service_.max_packet_size, .ConfigData = configuration_};
  mode.IcmpTypeList = TRY(CopyToPool<EFI_IP6_ICMP_TYPE>(kIcmpTypes));
  mode.IcmpTypeCount = std::size(kIcmpTypes);
  const Vector<EFI_IP6_ADDRESS_INFO> addresses = TRY(service_.BuildIp6AddressList());
  mode.AddressList = TRY(CopyToPool<EFI_IP6_ADDRESS_INFO>(addresses.View()));
  mode.AddressCount = static_cast<uint32_t>(addresses.size());
  if (!configured_) return {};
  mode.IsConfigured = interface_->configured || IsIpv6AddressZero(configuration_.DestinationAddress);
  const Vector<EFI_IP6_ROUTE_TABLE> routes = TRY(service_.routes.BuildIp6RouteList());
  mode.RouteTable = TRY(CopyToPool<EFI_IP6_ROUTE_TABLE>(routes.View()));
  mode.RouteCount = static_cast<uint32_t>(routes.size());
  if (!mode.IsConfigured) return {};
  mode.GroupTable = TRY(CopyToPool<EFI_IPv6_ADDRESS>(groups_.View()));
  mode.GroupCount = static_cast<uint32_t>(groups_.size());
  Vector<EFI_IP6_NEIGHBOR_CACHE> neighbors;
  Result<void> appended;
  service_.discovery->VisitNeighbors([&](const Ipv6NeighborView& neighbor) {
    if (appended) {
      appended = neighbors.Append(
          {neighbor.address, neighbor.link_address, static_cast<EFI_IP6_NEIGHBOR_STATE>(neighbor.state)});
    }
  });
  TRY(appended);
  mode.NeighborCache = TRY(CopyToPool<EFI_IP6_NEIGHBOR_CACHE>(neighbors.View()));
  mode.NeighborCount = static_cast<uint32_t>(neighbors.size());
  Vector<EFI_IP6_ADDRESS_INFO> prefixes;
  for (const Ipv6PrefixEntry& prefix : service_.on_link_prefixes) {
    TRY(prefixes.Append({prefix.prefix, prefix.prefix_length}));
  }
  mode.PrefixTable = TRY(CopyToPool<EFI_IP6_ADDRESS_INFO>(prefixes.View()));
  mode.PrefixCount = static_cast<uint32_t>(prefixes.size());
  return {};
}

EFI_STATUS Ipv6ChildRecord::Ip6ChildGetModeData(EFI_IP6_MODE_DATA* mode,
                                                EFI_MANAGED_NETWORK_CONFIG_DATA* network_configuration,
                                                EFI_SIMPLE_NETWORK_MODE* network_mode) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (service_.link_local_dad_failed) return EFI_INVALID_PARAMETER;
  if (mode != nullptr) {
    if (const auto filled = FillModeData(*mode); !filled) {
      ReleaseIp6ModeLists(*mode);
      *mode = {};
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return service_.mnp->GetModeData(service_.mnp, network_configuration, network_mode);
}

Result<void> Ipv6ChildRecord::ConfigureFirst(const EFI_IP6_CONFIG_DATA& configuration) {
  EFI_IPv6_ADDRESS station = configuration.StationAddress;
  Ipv6InterfaceRecord* interface = nullptr;
  uint8_t prefix_length = 64;
  if (IsIpv6AddressZero(station) && IsIpv6AddressZero(configuration.DestinationAddress)) {
    interface = service_.default_interface;
  } else {
    if (IsIpv6AddressZero(station)) station = TRY(service_.SelectIp6Source(configuration.DestinationAddress));
    Ipv6AddressInfo* info = nullptr;
    if (!service_.FindIp6OwnAddress(station, &interface, &info)) return EFI_INVALID_PARAMETER;
    if (info != nullptr) prefix_length = info->prefix_length;
  }
  if (interface == nullptr) return EFI_NO_MAPPING;
  ++interface->reference_count;
  interface->children.PushBack(*this);
  interface_ = interface;
  prefix_length_ = prefix_length;
  configuration_ = configuration;
  configuration_.StationAddress = station;
  configured_ = true;
  return {};
}

EFI_STATUS Ipv6ChildRecord::Ip6ChildConfigure(const EFI_IP6_CONFIG_DATA* configuration) {
  if (configuration != nullptr && service_.link_local_dad_failed) return EFI_DEVICE_ERROR;
  if (configuration != nullptr) {
    if (!service_.IsValidIp6ChildAddress(configuration->StationAddress, true)) return EFI_INVALID_PARAMETER;
    if (std::ranges::find(kRefusedDefaultProtocols, configuration->DefaultProtocol) !=
        std::end(kRefusedDefaultProtocols)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  const RaisedTpl raised(TPL_CALLBACK);
  Result<void> outcome;
  if (configuration == nullptr) {
    outcome = TearDownIp6Child();
  } else if (configured_) {
    if (!IsIpv6AddressZero(configuration->StationAddress) &&
        !SameIpv6Address(configuration->StationAddress, configuration_.StationAddress)) {
      outcome = EFI_ALREADY_STARTED;
    } else if (IsIpv6AddressZero(configuration_.StationAddress) && !interface_->configured) {
      outcome = EFI_NO_MAPPING;
    } else if (!AbortIp6ChildTokens(nullptr)) {
      outcome = EFI_DEVICE_ERROR;
    } else {
      const EFI_IPv6_ADDRESS station = configuration_.StationAddress;
      configuration_ = *configuration;
      configuration_.StationAddress = station;
    }
  } else {
    outcome = ConfigureFirst(*configuration);
  }
  Ignore(service_.RefreshIp6ReceiveFilter(false));
  return outcome.Status();
}

Result<void> Ipv6ChildRecord::JoinGroup(const EFI_IPv6_ADDRESS& group) {
  if (std::ranges::any_of(groups_.View(), [&](const EFI_IPv6_ADDRESS& held) { return SameIpv6Address(held, group); })) {
    return EFI_ALREADY_STARTED;
  }
  TRY(groups_.Reserve(groups_.size() + 1));
  TRY(service_.discovery->JoinIp6Group(interface_, group));
  TRY(groups_.Append(group));
  return {};
}

Result<void> Ipv6ChildRecord::LeaveGroups(const EFI_IPv6_ADDRESS* group) {
  bool found = false;
  for (size_t index = groups_.size(); index-- > 0;) {
    if (group != nullptr && !SameIpv6Address(groups_[index], *group)) continue;
    TRY(service_.discovery->LeaveIp6Group(groups_[index]));
    groups_.Erase(index);
    found = true;
    if (group != nullptr) break;
  }
  if (group != nullptr && !found) return EFI_NOT_FOUND;
  return {};
}

EFI_STATUS Ipv6ChildRecord::Ip6ChildGroups(BOOLEAN join, const EFI_IPv6_ADDRESS* group) {
  if ((join && group == nullptr) || (group != nullptr && !IsIpv6Multicast(*group))) return EFI_INVALID_PARAMETER;
  const RaisedTpl raised(TPL_CALLBACK);
  if (service_.link_local_dad_failed) return EFI_DEVICE_ERROR;
  if (!configured_) return EFI_NOT_STARTED;
  return (join ? JoinGroup(*group) : LeaveGroups(group)).Status();
}

EFI_STATUS Ipv6ChildRecord::Ip6ChildRoutes(BOOLEAN delete_route, const EFI_IPv6_ADDRESS* destination,
                                           uint8_t prefix_length, const EFI_IPv6_ADDRESS* gateway) {
  if (prefix_length > kIpv6MaximumPrefix) return EFI_INVALID_PARAMETER;
  const RaisedTpl raised(TPL_CALLBACK);
  if (service_.link_local_dad_failed) return EFI_DEVICE_ERROR;
  if (!configured_) return EFI_NOT_STARTED;
  if (delete_route ? destination == nullptr && gateway == nullptr : destination == nullptr || gateway == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  if (gateway != nullptr) {
    // An unspecified gateway is refused too: a route needs a foreign unicast next hop on the station's prefix.
    if (IsIpv6AddressZero(*gateway) || !service_.IsValidIp6ChildAddress(*gateway, false) ||
        !Ipv6PrefixesMatch(*gateway, configuration_.StationAddress, prefix_length)) {
      return EFI_INVALID_PARAMETER;
    }
  }
  if (delete_route) return service_.routes.DeleteIp6Routes(destination, prefix_length, gateway).Status();
  return service_.routes.CreateIp6Route(*destination, prefix_length, gateway, 0, true).Status();
}

EFI_STATUS Ipv6ChildRecord::Ip6ChildNeighbors(BOOLEAN delete_flag, const EFI_IPv6_ADDRESS* target,
                                              const EFI_MAC_ADDRESS* link_address, uint32_t timeout, BOOLEAN override) {
  if (target == nullptr || IsIpv6AddressZero(*target) || !service_.IsValidIp6ChildAddress(*target, false)) {
    return EFI_INVALID_PARAMETER;
  }
  if (link_address != nullptr) {
    const Bytes beyond = Bytes(link_address->Addr).subspan(std::min<size_t>(service_.snp_mode.HwAddressSize, 32));
    if (std::ranges::any_of(beyond, [](uint8_t byte) { return byte != 0; })) return EFI_INVALID_PARAMETER;
  }
  const RaisedTpl raised(TPL_CALLBACK);
  if (service_.link_local_dad_failed) return EFI_DEVICE_ERROR;
  if (!configured_) return EFI_NOT_STARTED;
  return service_.discovery->ChangeNeighbor(delete_flag, *target, link_address, timeout, override);
}

EFI_STATUS Ipv6ChildRecord::Ip6ChildTransmit(EFI_IP6_COMPLETION_TOKEN* token) {
  if (token == nullptr || token->Event == nullptr || token->Packet.TxData == nullptr) return EFI_INVALID_PARAMETER;
  const EFI_IP6_TRANSMIT_DATA& data = *token->Packet.TxData;
  if ((data.ExtHdrsLength != 0 && data.ExtHdrs == nullptr) || data.FragmentCount == 0 || data.DataLength == 0) {
    return EFI_INVALID_PARAMETER;
  }
  uint64_t sum = 0;
  for (const EFI_IP6_FRAGMENT_DATA& fragment : std::span(data.FragmentTable, data.FragmentCount)) {
    if (fragment.FragmentBuffer == nullptr || fragment.FragmentLength == 0) return EFI_INVALID_PARAMETER;
    sum += fragment.FragmentLength;
  }
  if (sum != data.DataLength) return EFI_INVALID_PARAMETER;
  if (data.DataLength > kMaximumTransmit) return EFI_BAD_BUFFER_SIZE;
  const RaisedTpl raised(TPL_CALLBACK);
  if (service_.link_local_dad_failed) return EFI_DEVICE_ERROR;
  if (!configured_) return EFI_NOT_STARTED;
  return Transmit(token).Status();
}

Result<void> Ipv6ChildRecord::Transmit(EFI_IP6_COMPLETION_TOKEN* token) {
  if (RejectQueuedIp6Token(queues_.TransmitTokens(), token)) return EFI_ACCESS_DENIED;
  const EFI_IP6_TRANSMIT_DATA& data = *token->Packet.TxData;
  Ipv6Head head{.source = configuration_.StationAddress,
                .destination = configuration_.DestinationAddress,
                .next_header = configuration_.DefaultProtocol,
                .hop_limit = configuration_.HopLimit,
                .flow_label = configuration_.FlowLabel};
  if (IsIpv6AddressZero(data.DestinationAddress)) {
    if (IsIpv6AddressZero(configuration_.DestinationAddress)) return EFI_INVALID_PARAMETER;
  } else {
    if (!IsIpv6AddressZero(configuration_.DestinationAddress)) return EFI_INVALID_PARAMETER;
    if (IsIpv6AddressZero(head.source)) head.source = TRY(service_.SelectIp6Source(data.DestinationAddress));
    head.destination = data.DestinationAddress;
  }
  if (const EFI_IP6_OVERRIDE_DATA* override = data.OverrideData) {
    head.next_header = override->Protocol;
    head.hop_limit = override->HopLimit;
    head.flow_label = override->FlowLabel;
  }
  // With extension headers the header names the first of them, whatever an override says of the payload.
  if (data.ExtHdrsLength != 0) head.next_header = data.NextHeader;
  const Bytes extension_headers{static_cast<const uint8_t*>(data.ExtHdrs), data.ExtHdrsLength};

  Box<Ipv6TransmitWrap> wrap = TRY(MakeBox<Ipv6TransmitWrap>());
  wrap->child = this;
  wrap->token = token;
  wrap->life = common::LifeOfTimeout(configuration_.TransmitTimeout);
  const std::span fragments(reinterpret_cast<const PacketFragment*>(data.FragmentTable), data.FragmentCount);
  // The first bytes, where a checksum field may be filled in, are the layer's copy in the wrap: the caller's stay as
  // given.
  const auto copied = static_cast<uint32_t>(GatherFragmentBytes(fragments, 0, MutableBytes(wrap->head)));
  Vector<PacketFragment> pieces;
  TRY(pieces.Append({copied, wrap->head}));
  uint32_t skip = copied;
  for (const PacketFragment& fragment : fragments) {
    const uint32_t skipped = std::min(skip, fragment.FragmentLength);
    skip -= skipped;
    if (skipped == fragment.FragmentLength) continue;
    TRY(pieces.Append({fragment.FragmentLength - skipped, static_cast<uint8_t*>(fragment.FragmentBuffer) + skipped}));
  }
  Packet packet =
      TRY(WrapFragmentsWithHeader(pieces.View(), Ipv6ServiceRecord::kHeadRoom, 0, ReleaseIp6TransmitWrap, wrap.Get()));
  Ipv6TransmitWrap& held = *wrap.Release();
  held.packet = packet.Get();
  token->Status = EFI_NOT_READY;
  if (!queues_.TransmitTokens().AppendKeyValuePair(token, &held)) return EFI_OUT_OF_RESOURCES;
  // The caller's headers are copied: a header may be rewritten on the way, and the caller's stay as they are.
  auto headers = Vector<uint8_t>::CopyOf(extension_headers);
  if (!headers) return EFI_OUT_OF_RESOURCES;
  held.sent = true;
  // The link's frames take their own references; ours goes either way, and without being marked sent on failure.
  const auto sent =
      service_.SendIp6Packet(interface_, this, packet.Share(), head, headers->View(), CompleteIp6ChildTransmit, &held);
  if (!sent) held.sent = false;
  return sent;
}

void Ipv6ChildRecord::CompleteIp6ChildTransmit(Packet /*frame*/, EFI_STATUS status, void* wrap) {
  static_cast<Ipv6TransmitWrap*>(wrap)->token->Status = status;
}

void Ipv6ChildRecord::ReleaseIp6TransmitWrap(void* context) {
  Box<Ipv6TransmitWrap> wrap = Box<Ipv6TransmitWrap>::Adopt(static_cast<Ipv6TransmitWrap*>(context));
  Queues::FinishTransmit(*wrap, wrap->child != nullptr ? &wrap->child->queues_ : nullptr);
}

EFI_STATUS Ipv6ChildRecord::Ip6ChildReceive(EFI_IP6_COMPLETION_TOKEN* token) {
  if (token == nullptr || token->Event == nullptr) return EFI_INVALID_PARAMETER;
  const RaisedTpl raised(TPL_CALLBACK);
  if (service_.link_local_dad_failed) return EFI_DEVICE_ERROR;
  if (!configured_) return EFI_NOT_STARTED;
  if (const auto queued = queues_.QueueReceive(token); !queued) return queued.Status();
  // Once queued, the token is the caller's answer: a delivery that fails now is tried again with the next datagram.
  Ignore(HandOverIp6Packets());
  RunDeferredCalls();
  return EFI_SUCCESS;
}

Result<void> Ipv6ChildRecord::AbortIp6ChildTokens(EFI_IP6_COMPLETION_TOKEN* token) {
  return queues_.Abort(token, [&](const PacketBuffer* packet) {
    if (interface_ != nullptr) service_.AbortIp6InterfaceFrames(*interface_, EFI_ABORTED, IsFrameOfIp6Packet, packet);
  });
}

EFI_STATUS Ipv6ChildRecord::Ip6ChildCancel(EFI_IP6_COMPLETION_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  return AbortIp6ChildTokens(token).Status();
}

EFI_STATUS Ipv6ChildRecord::Ip6ChildPoll() {
  if (service_.link_local_dad_failed) return EFI_DEVICE_ERROR;
  if (!configured_) return EFI_NOT_STARTED;
  return service_.mnp->Poll(service_.mnp);
}

// Always finishes once the tokens went: the child is left unbound, with nothing that points at the interface.
Result<void> Ipv6ChildRecord::TearDownIp6Child() {
  if (configured_) {
    if (!AbortIp6ChildTokens(nullptr)) return EFI_DEVICE_ERROR;
    Ignore(LeaveGroups(nullptr));
  }
  groups_.Clear();
  if (interface_ != nullptr) {
    ListNode<Ipv6ChildOfInterfaceTag>::Unlink();
    service_.ReleaseIp6Interface(std::exchange(interface_, nullptr), this);
  }
  queues_.Clear();
  configured_ = false;
  return {};
}

bool Ipv6ChildRecord::Accepts(const Ipv6Header& header, const PacketBuffer& packet) const {
  if (!configured_ || configuration_.ReceiveTimeout == kForever) return false;
  if (configuration_.AcceptPromiscuous) return true;
  const Ipv6ReceiveInfo& info = Ipv6ReceiveInfo::Of(packet);
  uint8_t protocol = info.last_header;
  if (protocol == kIpProtocolIcmpv6 && !configuration_.AcceptAnyProtocol &&
      configuration_.DefaultProtocol != kIpProtocolIcmpv6) {
    uint8_t type = 0;
    CopyPacketBytes(packet, info.header_length, MutableBytesOf(type));
    constexpr uint8_t kFirstInformational = 128;
    if (type < kFirstInformational) {
      if (!configuration_.AcceptIcmpErrors) return false;
      // The error counts as the protocol of the datagram it quotes, as far as the quote shows it.
      constexpr uint32_t kErrorHeaderSize = 8;
      const uint32_t quoted = info.header_length + kErrorHeaderSize;
      if (packet.total_size < quoted + Ipv6Header::kSize) return false;
      auto bytes = Vector<uint8_t>::OfSize(packet.total_size - quoted);
      if (!bytes) return false;
      CopyPacketBytes(packet, quoted, bytes->View());
      const auto walk =
          ValidateIp6ExtHeaders((*bytes)[6], bytes->View().subspan(Ipv6Header::kSize), {.use = Ipv6ChainUse::kQuoted});
      if (!walk.chain) return false;
      protocol = walk.chain->last_header;
    }
  }
  if (!configuration_.AcceptAnyProtocol && configuration_.DefaultProtocol != protocol) return false;
  if (info.cast == Ipv6CastKind::kMulticast && !IsIpv6AddressZero(configuration_.StationAddress)) {
    return std::ranges::any_of(
        groups_.View(), [&](const EFI_IPv6_ADDRESS& group) { return SameIpv6Address(group, header.destination); });
  }
  return true;
}

void Ipv6ChildRecord::Enqueue(Packet packet) { queues_.Enqueue(std::move(packet), configuration_.ReceiveTimeout); }

void Ipv6ChildRecord::Tick() {
  queues_.Tick([&](const PacketBuffer* packet) {
    if (interface_ != nullptr) service_.AbortIp6InterfaceFrames(*interface_, EFI_ABORTED, IsFrameOfIp6Packet, packet);
  });
}

Result<Ipv6ReceiveWrap*> Ipv6ChildRecord::BuildIp6ReceiveRecord(Packet datagram) {
  Box<Ipv6ReceiveWrap> wrap = TRY(MakeBox<Ipv6ReceiveWrap>());
  const Ipv6ReceiveInfo& info = Ipv6ReceiveInfo::Of(*datagram);
  const uint32_t header_length = info.header_length;
  wrap->header = TRY(Vector<uint8_t>::OfSize(header_length));
  CopyPacketBytes(*datagram, 0, wrap->header.View());
  Packet data;
  if (datagram->total_size > header_length) {
    data = TRY(SlicePacketBuffer(*datagram, header_length, datagram->total_size - header_length, 0));
  }
  const uint32_t fragments = data ? CountPacketFragments(*data) : 0;
  const size_t size =
      sizeof(EFI_IP6_RECEIVE_DATA) + (std::max<uint32_t>(fragments, 1) - 1) * sizeof(EFI_IP6_FRAGMENT_DATA);
  wrap->receive_data = static_cast<EFI_IP6_RECEIVE_DATA*>(PoolAllocZeroed(size));
  if (wrap->receive_data == nullptr) return EFI_OUT_OF_RESOURCES;
  wrap->recycle = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, {RecycleIp6ReceiveData, wrap.Get()}));
  EFI_IP6_RECEIVE_DATA& receive = *wrap->receive_data;
  receive.RecycleSignal = wrap->recycle.Get();
  receive.HeaderLength = header_length;
  receive.Header = reinterpret_cast<EFI_IP6_HEADER*>(wrap->header.data());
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

void Ipv6ChildRecord::RecycleIp6ReceiveData(EFI_EVENT /*event*/, void* context) { Queues::Recycle(context); }

Result<void> Ipv6ChildRecord::HandOverIp6Packets() {
  return queues_.HandOver([&](Packet datagram) { return BuildIp6ReceiveRecord(std::move(datagram)); });
}

}  // namespace lumvo::network::ipv6
