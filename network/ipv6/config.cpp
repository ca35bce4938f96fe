// The IPv6 settings protocol and its items. A set handler checks all it is given before it changes anything; setting
// an item reaches the default interface, the default routers and the prefixes through discovery, signals the item's
// events and stores the settings. Manual addresses become usable only after their duplicate address detection, so
// their item stays EFI_NOT_READY until every one has its answer. Under the automatic policy a DHCPv6 child takes
// addresses or information when a router's advertisement asks for it.
#include "network/ipv6/config.h"

#include <algorithm>

#include "base/containers/scope_exit.h"
#include "base/net/address.h"
#include "base/net/controller.h"
#include "base/net/layer_utilities.h"
#include "base/print/format.h"
#include "base/services/protocol.h"
#include "base/services/task_priority.h"
#include "network/ipv6/autoconfig_rules.h"
#include "network/ipv6/child.h"
#include "network/ipv6/config_items.h"
#include "network/ipv6/neighbor_discovery.h"

namespace lumvo::network::ipv6 {
namespace {

constexpr EFI_IP6_CONFIG_PROTOCOL kSettingsProtocol{
    .SetData = Method<&Ipv6SettingsRecord::Ip6SettingsSetData>,
    .GetData = Method<&Ipv6SettingsRecord::Ip6SettingsGetData>,
    .RegisterDataNotify = Method<&Ipv6SettingsRecord::Ip6SettingsRegisterDataNotify>,
    .UnregisterDataNotify = Method<&Ipv6SettingsRecord::Ip6SettingsUnregisterDataNotify>,
};

// The settings of every NIC of the image, by interface index, which names the interfaces.
constinit List<Ipv6SettingsRecord> settings_records;

constexpr uint16_t kDhcpOptionRequestOption = 6;
constexpr uint16_t kDhcpDnsServersOption = 23;
constexpr uint8_t kHostPrefixLength = 128;
constexpr uint16_t kForeverRouter = Ipv6DefaultRouter::kForever;

// The option request that asks for the DNS servers, as the wire has it.
struct [[gnu::packed]] DnsServersRequest {
  uint16_t code = std::byteswap(kDhcpOptionRequestOption);
  uint16_t length = std::byteswap(uint16_t{sizeof(uint16_t)});
  uint16_t requested = std::byteswap(kDhcpDnsServersOption);
};

// An information request tries for a minute, four seconds apart at first.
EFI_DHCP6_RETRANSMISSION kInformationRetransmission{.Irt = 4, .Mrc = 64, .Mrt = 60, .Mrd = 0};

template <typename T>
std::span<const T> EntriesOf(const Ip6SettingsDataItem& item) {
  return {static_cast<const T*>(item.data), item.data_size / sizeof(T)};
}

}  // namespace

Ipv6SettingsRecord::Ipv6SettingsRecord(Ipv6NeighborDiscovery& discovery)
    : Implements(kSettingsProtocol), discovery_(discovery) {}

Ipv6SettingsRecord::~Ipv6SettingsRecord() { TearDown(); }

Result<void> Ipv6SettingsRecord::Initialize(const EFI_SIMPLE_NETWORK_MODE& mode, uint32_t random) {
  Ipv6SettingsRecord* after = nullptr;
  for (Ipv6SettingsRecord& record : settings_records) {
    if (record.interface_index_ != interface_index_) break;
    ++interface_index_;
    after = &record;
  }
  settings_records.InsertBefore(after != nullptr ? settings_records.After(*after) : settings_records.First(), *this);
  common::NameSettingsInterface(interface_info_.Name, interface_index_);
  interface_info_.IfType = mode.IfType;
  interface_info_.HwAddressSize = mode.HwAddressSize;
  interface_info_.HwAddress = mode.CurrentAddress;

  const auto fixed = [&](EFI_IP6_CONFIG_DATA_TYPE type, void* data, size_t size, EFI_STATUS status, uint8_t flags) {
    Ip6SettingsDataItem& item = items_[type];
    item.flags = Ip6SettingsDataItem::kFixedSize | flags;
    item.data = data;
    item.data_size = size;
    item.status = status;
  };
  fixed(Ip6ConfigDataTypeInterfaceInfo, &interface_info_, sizeof(interface_info_), EFI_SUCCESS,
        Ip6SettingsDataItem::kVolatile);
  fixed(Ip6ConfigDataTypeAltInterfaceId, &alt_interface_id_, sizeof(alt_interface_id_), EFI_NOT_FOUND, 0);
  fixed(Ip6ConfigDataTypePolicy, &policy_, sizeof(policy_), EFI_SUCCESS, 0);
  fixed(Ip6ConfigDataTypeDupAddrDetectTransmits, &dad_transmits_, sizeof(dad_transmits_), EFI_SUCCESS, 0);
  // A failure to make the event only means that no DHCPv6 run will finish.
  if (auto done =
          Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&Ipv6SettingsRecord::OnIp6DhcpDone>(*this))) {
    dhcp_done_ = std::move(*done);
  }
  initialized_ = true;

  const auto loaded = LoadSettings();
  if (loaded) return {};
  if (loaded.error() != EFI_NOT_FOUND) return loaded.error();
  // A card seen for the first time, or whose settings were damaged: a fresh identity association, with the MAC in
  // it so that two cards differ, and the defaults stored.
  iaid_ = AdvanceRandomSeed(random);
  for (uint32_t index = 0; index < mode.HwAddressSize && index < sizeof(mode.CurrentAddress.Addr); ++index) {
    iaid_ |= uint32_t{mode.CurrentAddress.Addr[index]} << (8 * index % 32);
  }
  Ignore(SaveSettings());
  return {};
}

Result<void> Ipv6SettingsRecord::ApplyStoredSettings() {
  for (const auto type : {Ip6ConfigDataTypeManualAddress, Ip6ConfigDataTypeGateway}) {
    Ip6SettingsDataItem& item = items_[type];
    if (item.data_size == 0) continue;
    // The handler replaces the item's data, so it is given a copy; what it refuses is forgotten.
    Buffer stored = TRY(Buffer::OfSize(item.data_size));
    MemoryMove(MutableBytes(stored), item.View());
    item.Empty();
    const EFI_STATUS status = Ip6SettingsSetData(type, stored.size(), stored.data());
    if (status == EFI_INVALID_PARAMETER || status == EFI_BAD_BUFFER_SIZE) {
      Ignore(Ip6SettingsSetData(type, 0, nullptr));
    }
  }
  return {};
}

void Ipv6SettingsRecord::TearDown() {
  declined_.Clear();
  if (!initialized_) return;
  initialized_ = false;
  if (dhcp_child_ != nullptr) Ignore(DestroyIp6DhcpChild());
  dhcp_done_.Close();
  dhcp_arrival_.Close();
  manual_outcomes_.Clear();
  for (Ip6SettingsDataItem& item : items_) item.Release();
  Unlink();
}

EFI_STATUS Ipv6SettingsRecord::Ip6SettingsSetData(EFI_IP6_CONFIG_DATA_TYPE type, size_t size, const void* data) {
  if ((data == nullptr) != (size == 0)) return EFI_INVALID_PARAMETER;
  if (type >= kItemCount) return EFI_UNSUPPORTED;
  if (discovery_.service().link_local_dad_failed) return EFI_DEVICE_ERROR;
  const RaisedTpl raised(TPL_CALLBACK);
  Ip6SettingsDataItem& item = items_[type];
  if (item.status == EFI_NOT_READY) return EFI_ACCESS_DENIED;
  const Bytes bytes(static_cast<const uint8_t*>(data), size);
  Result<void> outcome;
  switch (type) {
    case Ip6ConfigDataTypeAltInterfaceId: outcome = StoreIp6AltInterfaceId(bytes); break;
    case Ip6ConfigDataTypePolicy: outcome = StoreIp6Policy(bytes); break;
    case Ip6ConfigDataTypeDupAddrDetectTransmits: outcome = StoreIp6DadTransmits(bytes); break;
    case Ip6ConfigDataTypeManualAddress: outcome = StoreIp6ManualAddresses(bytes); break;
    case Ip6ConfigDataTypeGateway: outcome = StoreIp6Gateways(bytes); break;
    case Ip6ConfigDataTypeDnsServer: outcome = StoreIp6DnsServers(bytes); break;
    default: return EFI_WRITE_PROTECTED;
  }
  if (!outcome && outcome.error() == EFI_ABORTED) {
    item.SignalEvents();
    return EFI_SUCCESS;
  }
  if (!outcome) return outcome.Status();
  item.SignalEvents();
  Ignore(SaveSettings());
  return EFI_SUCCESS;
}

EFI_STATUS Ipv6SettingsRecord::Ip6SettingsGetData(EFI_IP6_CONFIG_DATA_TYPE type, size_t* size, void* data) {
  return common::GetSettingsItemData(
      items_, type, Ip6ConfigDataTypeInterfaceInfo, size, data,
      [&](size_t& needed, void* buffer) { return DescribeIp6Interface(needed, buffer); });
}

EFI_STATUS Ipv6SettingsRecord::Ip6SettingsRegisterDataNotify(EFI_IP6_CONFIG_DATA_TYPE type, EFI_EVENT event) {
  return common::RegisterSettingsItemNotify(items_, type, event);
}

EFI_STATUS Ipv6SettingsRecord::Ip6SettingsUnregisterDataNotify(EFI_IP6_CONFIG_DATA_TYPE type, EFI_EVENT event) {
  return common::UnregisterSettingsItemNotify(items_, type, event);
}

Result<void> Ipv6SettingsRecord::DescribeIp6Interface(size_t& size, void* data) {
  Ipv6ServiceRecord& service = discovery_.service();
  const Vector<EFI_IP6_ADDRESS_INFO> addresses = TRY(service.BuildIp6AddressList());
  const Vector<EFI_IP6_ROUTE_TABLE> routes = TRY(service.routes.BuildIp6RouteList());
  const Bytes address_bytes = BytesOf(addresses.View());
  const Bytes route_bytes = BytesOf(routes.View());
  const size_t needed = sizeof(interface_info_) + address_bytes.size() + route_bytes.size();
  if (std::exchange(size, needed) < needed) return EFI_BUFFER_TOO_SMALL;
  auto* bytes = static_cast<uint8_t*>(data);
  EFI_IP6_CONFIG_INTERFACE_INFO info = interface_info_;
  info.AddressInfoCount = static_cast<uint32_t>(addresses.size());
  info.AddressInfo = nullptr;
  info.RouteCount = static_cast<uint32_t>(routes.size());
  info.RouteTable = nullptr;
  size_t offset = sizeof(info);
  if (!addresses.empty()) {
    info.AddressInfo = reinterpret_cast<EFI_IP6_ADDRESS_INFO*>(bytes + offset);
    MemoryMove(MutableBytesAt(bytes + offset, address_bytes.size()), address_bytes);
    offset += address_bytes.size();
  }
  if (!routes.empty()) {
    info.RouteTable = reinterpret_cast<EFI_IP6_ROUTE_TABLE*>(bytes + offset);
    MemoryMove(MutableBytesAt(bytes + offset, route_bytes.size()), route_bytes);
  }
  MemoryMove(MutableBytes(bytes, sizeof(info)), BytesOf(info));
  return {};
}

Result<void> Ipv6SettingsRecord::StoreIp6AltInterfaceId(Bytes data) {
  TRY(CheckIp6FixedSize(data, sizeof(alt_interface_id_)));
  MemoryMove(MutableBytesOf(alt_interface_id_), data);
  items_[Ip6ConfigDataTypeAltInterfaceId].status = EFI_SUCCESS;
  return {};
}

Result<void> Ipv6SettingsRecord::StoreIp6DadTransmits(Bytes data) {
  TRY(CheckIp6FixedSize(data, sizeof(dad_transmits_)));
  const auto transmits = Load<uint32_t>(data);
  if (transmits == dad_transmits_) return EFI_ABORTED;
  dad_transmits_ = transmits;
  if (Ipv6InterfaceRecord* interface = discovery_.service().default_interface) interface->dad_transmits = transmits;
  return {};
}

Result<void> Ipv6SettingsRecord::StoreIp6Policy(Bytes data) {
  const EFI_IP6_CONFIG_POLICY policy = TRY(CheckIp6Policy(data));
  if (policy == policy_) return EFI_ABORTED;
  for (const auto type : {Ip6ConfigDataTypeManualAddress, Ip6ConfigDataTypeGateway, Ip6ConfigDataTypeDnsServer}) {
    items_[type].Empty();
    items_[type].SignalEvents();
  }
  manual_outcomes_.Clear();
  items_[Ip6ConfigDataTypeDnsServer].flags &= ~Ip6SettingsDataItem::kVolatile;
  if (policy == Ip6ConfigPolicyManual && dhcp_child_ != nullptr) Ignore(DestroyIp6DhcpChild());
  discovery_.ForgetLearnedRoutes();

  Ipv6ServiceRecord& service = discovery_.service();
  // Children bound to an address that goes are destroyed; the drivers above get to make new ones.
  bool reconnect = false;
  if (const Ipv6InterfaceRecord* interface = service.default_interface) {
    for (const Ipv6AddressInfo& held : interface->addresses) {
      for (const Ipv6ChildRecord& child : service.children) {
        reconnect =
            reconnect || (child.IsConfigured() && SameIpv6Address(child.Configuration().StationAddress, held.address));
      }
    }
  }
  discovery_.RemoveGlobalAddresses();
  policy_ = policy;
  if (policy == Ip6ConfigPolicyAutomatic) discovery_.RestartRouterSolicitation();
  if (reconnect) Ignore(BootServices().ConnectController(service.controller, nullptr, nullptr, true));
  return {};
}

Result<void> Ipv6SettingsRecord::StoreIp6ManualAddresses(Bytes data) {
  if (data.size() % sizeof(EFI_IP6_CONFIG_MANUAL_ADDRESS) != 0) return EFI_BAD_BUFFER_SIZE;
  if (policy_ != Ip6ConfigPolicyManual) return EFI_WRITE_PROTECTED;
  Ip6SettingsDataItem& item = items_[Ip6ConfigDataTypeManualAddress];
  Ipv6ServiceRecord& service = discovery_.service();
  Ipv6InterfaceRecord* interface = service.default_interface;
  if (data.empty()) {
    item.Empty();
    manual_outcomes_.Clear();
    discovery_.ForgetLearnedRoutes();
    service.reassembly.CleanIp6ReassemblyTable();
    discovery_.RemoveGlobalAddresses();
    return {};
  }
  const auto entries = TRY(CheckIp6ManualAddresses(data));
  if (interface == nullptr) return EFI_NOT_READY;

  // The addresses held now; what the new list does not name goes at the end.
  Vector<EFI_IPv6_ADDRESS> left;
  for (const Ipv6AddressInfo& held : interface->addresses) TRY(left.Append(held.address));
  auto outcomes = TRY(Vector<DadOutcome>::OfSize(entries.size()));
  TRY(item.Replace(data));
  item.status = EFI_NOT_READY;
  manual_outcomes_ = std::move(outcomes);
  std::ranges::fill(manual_outcomes_.View(), DadOutcome::kPending);

  bool changed = false;
  for (size_t index = 0; index < entries.size(); ++index) {
    const EFI_IP6_CONFIG_MANUAL_ADDRESS entry = EntriesOf<EFI_IP6_CONFIG_MANUAL_ADDRESS>(item)[index];
    Ipv6AddressInfo* held = nullptr;
    const auto kept = std::ranges::find_if(
        left.View(), [&](const EFI_IPv6_ADDRESS& address) { return SameIpv6Address(address, entry.Address); });
    if (kept != left.View().end() && service.FindIp6OwnAddress(entry.Address, nullptr, &held) && held != nullptr) {
      left.Erase(static_cast<size_t>(kept - left.View().begin()));
      const uint8_t length = entry.PrefixLength != 0 ? entry.PrefixLength : held->prefix_length;
      if (length != held->prefix_length) {
        if (Ipv6PrefixEntry* prefix =
                service.FindIp6PrefixEntry(Ipv6PrefixKind::kOnLink, held->prefix_length, held->address)) {
          service.DestroyIp6PrefixEntry(*prefix, Ipv6PrefixKind::kOnLink, false);
        }
        held->prefix_length = length;
        changed = true;
      }
      if (service.FindIp6PrefixEntry(Ipv6PrefixKind::kOnLink, length, held->address) == nullptr) {
        Ignore(service.CreateIp6PrefixEntry(Ipv6PrefixKind::kOnLink, kInfiniteLifetime, kInfiniteLifetime, length,
                                            held->address));
      }
      held->is_anycast = entry.IsAnycast;
      manual_outcomes_.View()[index] = DadOutcome::kPassed;
      continue;
    }
    changed = true;
    if (!discovery_.AddIp6Address(entry.Address, entry.IsAnycast, entry.PrefixLength, kInfiniteLifetime,
                                  kInfiniteLifetime, OnIp6ManualAddressDad, this)) {
      // Without room for it the address fails as a duplicate would.
      manual_outcomes_.View()[index] = DadOutcome::kFailed;
    }
  }
  for (const EFI_IPv6_ADDRESS& address : left.View()) {
    changed = true;
    Ipv6AddressInfo* held = nullptr;
    uint8_t length = kHostPrefixLength;
    if (service.FindIp6OwnAddress(address, nullptr, &held) && held != nullptr) length = held->prefix_length;
    service.DestroyChildOnAddress(address);
    discovery_.RemoveIp6Addresses(*interface, &address, kHostPrefixLength);
    if (Ipv6PrefixEntry* prefix = service.FindIp6PrefixEntry(Ipv6PrefixKind::kOnLink, length, address)) {
      service.DestroyIp6PrefixEntry(*prefix, Ipv6PrefixKind::kOnLink, false);
    }
  }
  const bool answered =
      std::ranges::none_of(manual_outcomes_.View(), [](DadOutcome outcome) { return outcome == DadOutcome::kPending; });
  if (!changed) {
    manual_outcomes_.Clear();
    item.status = EFI_SUCCESS;
    return EFI_ABORTED;
  }
  if (!answered) return EFI_NOT_READY;
  FinishManualAddresses();
  return item.status == EFI_SUCCESS ? Result<void>() : Result<void>(item.status);
}

void Ipv6SettingsRecord::OnIp6ManualAddressDad(bool passed, const EFI_IPv6_ADDRESS& address, void* context) {
  static_cast<Ipv6SettingsRecord*>(context)->NoteManualAddressOutcome(address, passed);
}

void Ipv6SettingsRecord::NoteManualAddressOutcome(const EFI_IPv6_ADDRESS& address, bool passed) {
  Ip6SettingsDataItem& item = items_[Ip6ConfigDataTypeManualAddress];
  if (item.data_size == 0 || item.status != EFI_NOT_READY) return;
  const auto entries = EntriesOf<EFI_IP6_CONFIG_MANUAL_ADDRESS>(item);
  if (manual_outcomes_.size() != entries.size()) return;
  for (size_t index = 0; index < entries.size(); ++index) {
    if (SameIpv6Address(entries[index].Address, address)) {
      manual_outcomes_.View()[index] = passed ? DadOutcome::kPassed : DadOutcome::kFailed;
    }
  }
  if (std::ranges::any_of(manual_outcomes_.View(),
                          [](DadOutcome outcome) { return outcome == DadOutcome::kPending; })) {
    return;
  }
  FinishManualAddresses();
  item.SignalEvents();
  Ignore(SaveSettings());
}

// Every manual address has its answer: the item keeps those that passed.
void Ipv6SettingsRecord::FinishManualAddresses() {
  Ip6SettingsDataItem& item = items_[Ip6ConfigDataTypeManualAddress];
  const auto entries = EntriesOf<EFI_IP6_CONFIG_MANUAL_ADDRESS>(item);
  Vector<EFI_IP6_CONFIG_MANUAL_ADDRESS> passed;
  bool complete = true;
  for (size_t index = 0; index < entries.size(); ++index) {
    if (manual_outcomes_.View()[index] == DadOutcome::kPassed) complete = complete && passed.Append(entries[index]);
  }
  manual_outcomes_.Clear();
  if (passed.size() == entries.size()) {
    item.status = EFI_SUCCESS;
  } else if (passed.empty()) {
    item.Empty();
  } else if (!complete || !item.Replace(BytesOf(passed.View()))) {
    // Without memory for the shorter list, the item holds none rather than addresses that are not ours.
    item.Empty();
  }
}

Result<void> Ipv6SettingsRecord::StoreIp6Gateways(Bytes data) {
  if (data.size() % sizeof(EFI_IPv6_ADDRESS) != 0) return EFI_BAD_BUFFER_SIZE;
  if (policy_ != Ip6ConfigPolicyManual) return EFI_WRITE_PROTECTED;
  // Checked before any router goes, so that a refused list leaves the old one working.
  const auto gateways = data.empty() ? std::span<const EFI_IPv6_ADDRESS>() : TRY(CheckIp6Gateways(data));
  Ip6SettingsDataItem& item = items_[Ip6ConfigDataTypeGateway];
  Ipv6ServiceRecord& service = discovery_.service();
  const auto named = [](std::span<const EFI_IPv6_ADDRESS> list, const EFI_IPv6_ADDRESS& address) {
    return std::ranges::any_of(list, [&](const EFI_IPv6_ADDRESS& entry) { return SameIpv6Address(entry, address); });
  };
  bool changed = false;
  for (const EFI_IPv6_ADDRESS& old : EntriesOf<EFI_IPv6_ADDRESS>(item)) {
    if (named(gateways, old)) continue;
    if (Ipv6DefaultRouter* router = service.FindIp6DefaultRouter(old)) {
      service.DestroyIp6DefaultRouter(*router);
      changed = true;
    }
  }
  if (data.empty()) {
    item.Empty();
    return {};
  }
  for (const EFI_IPv6_ADDRESS& gateway : gateways) {
    if (service.FindIp6DefaultRouter(gateway) != nullptr) continue;
    // Beyond the list's limit a router is ignored.
    if (service.CreateIp6DefaultRouter(gateway, kForeverRouter) != nullptr) changed = true;
  }
  if (!changed && item.status == EFI_SUCCESS && BytesEqual(item.View(), data)) return EFI_ABORTED;
  return item.Replace(data);
}

Result<void> Ipv6SettingsRecord::StoreIp6DnsServers(Bytes data) {
  if (data.size() % sizeof(EFI_IPv6_ADDRESS) != 0) return EFI_BAD_BUFFER_SIZE;
  if (policy_ != Ip6ConfigPolicyManual) return EFI_WRITE_PROTECTED;
  Ip6SettingsDataItem& item = items_[Ip6ConfigDataTypeDnsServer];
  item.flags &= ~Ip6SettingsDataItem::kVolatile;
  if (data.empty()) {
    item.Empty();
    return {};
  }
  const auto servers = TRY(CheckIp6DnsServers(data));
  // The same servers in the same order change nothing; another order is another preference.
  if (item.status == EFI_SUCCESS && SameIp6Addresses(EntriesOf<EFI_IPv6_ADDRESS>(item), servers)) return EFI_ABORTED;
  return item.Replace(data);
}

// DHCPv6.

void Ipv6SettingsRecord::StartIp6Dhcp(bool information_only) {
  if (dhcp_child_ != nullptr || !initialized_) return;
  information_only_ = information_only;
  Ipv6ServiceRecord& service = discovery_.service();
  auto child = CreateChildViaServiceBinding(service.controller, EFI_DHCP6_PROTOCOL::kServiceBindingGuid);
  if (!child) {
    if (child.error() == EFI_UNSUPPORTED && !dhcp_arrival_) {
      // No DHCPv6 driver yet: the run starts when one comes.
      if (auto arrival = CreateProtocolArrivalEvent(EFI_DHCP6_PROTOCOL::kServiceBindingGuid,
                                                    Notify::Of<&Ipv6SettingsRecord::OnIp6DhcpServiceArrival>(*this),
                                                    dhcp_registration_)) {
        dhcp_arrival_ = std::move(*arrival);
      }
    }
    return;
  }
  dhcp_arrival_.Close();
  dhcp_child_ = *child;
  void* dhcp = nullptr;
  if (EFI_ERROR(BootServices().OpenProtocol(dhcp_child_, &EFI_DHCP6_PROTOCOL::kGuid, &dhcp, service.image,
                                            service.controller, EFI_OPEN_PROTOCOL_BY_DRIVER))) {
    Ignore(DestroyChildViaServiceBinding(service.controller, EFI_DHCP6_PROTOCOL::kServiceBindingGuid,
                                         std::exchange(dhcp_child_, nullptr)));
    return;
  }
  dhcp_ = static_cast<EFI_DHCP6_PROTOCOL*>(dhcp);
  Ignore(dhcp_->Configure(dhcp_, nullptr));
  if (!RunIp6Dhcp()) Ignore(DestroyIp6DhcpChild());
}

// Stateful or information only, now if the link-local address is usable, else once it is.
Result<void> Ipv6SettingsRecord::RunIp6Dhcp() {
  Ipv6ServiceRecord& service = discovery_.service();
  DnsServersRequest request;
  auto* option = reinterpret_cast<EFI_DHCP6_PACKET_OPTION*>(&request);
  if (information_only_) {
    if (!service.link_local_usable) {
      service.dhcp_information_request = true;
      return {};
    }
    service.dhcp_information_request = false;
    return dhcp_->InfoRequest(dhcp_, true, option, 0, nullptr, &kInformationRetransmission, dhcp_done_.Get(),
                              OnIp6DhcpInfoReply, this);
  }
  EFI_DHCP6_PACKET_OPTION* options[] = {option};
  const EFI_DHCP6_CONFIG_DATA configuration{
      .Dhcp6Callback = nullptr,
      .CallbackContext = nullptr,
      .OptionCount = 1,
      .OptionList = options,
      .IaDescriptor = {.Type = Dhcp6OptIana, .IaId = iaid_},
      .IaInfoEvent = dhcp_done_.Get(),
      .ReconfigureAccept = false,
      .RapidCommit = false,
      .SolicitRetransmission = nullptr,
  };
  TRY(dhcp_->Configure(dhcp_, &configuration));
  if (!service.link_local_usable) {
    service.dhcp_start_needed = true;
    return {};
  }
  service.dhcp_start_needed = false;
  return dhcp_->Start(dhcp_);
}

void Ipv6SettingsRecord::OnLinkLocalReady() {
  Ipv6ServiceRecord& service = discovery_.service();
  if (dhcp_ == nullptr || (!service.dhcp_start_needed && !service.dhcp_information_request)) return;
  if (service.dhcp_start_needed) {
    service.dhcp_start_needed = false;
    Ignore(dhcp_->Start(dhcp_));
  }
  if (service.dhcp_information_request) Ignore(RunIp6Dhcp());
}

void Ipv6SettingsRecord::OnIp6DhcpServiceArrival() {
  if (dhcp_child_ == nullptr && policy_ == Ip6ConfigPolicyAutomatic) StartIp6Dhcp(information_only_);
}

void Ipv6SettingsRecord::OnIp6DhcpDone() {
  if (policy_ != Ip6ConfigPolicyAutomatic || information_only_ || dhcp_ == nullptr) return;
  EFI_DHCP6_MODE_DATA mode{};
  if (EFI_ERROR(dhcp_->GetModeData(dhcp_, &mode, nullptr))) return;
  const ScopeExit free_mode([&] {
    if (mode.ClientId != nullptr) Ignore(BootServices().FreePool(mode.ClientId));
    if (mode.Ia != nullptr) Ignore(BootServices().FreePool(mode.Ia));
  });
  if (mode.Ia == nullptr) return;
  const EFI_DHCP6_IA& ia = *mode.Ia;
  Ipv6ServiceRecord& service = discovery_.service();
  const std::span<const EFI_DHCP6_IA_ADDRESS> leased(ia.IaAddress, ia.IaAddressCount);
  leases_under_dad_ += ia.IaAddressCount;
  for (const EFI_DHCP6_IA_ADDRESS& lease : leased) {
    if (lease.ValidLifetime != 0 && ia.State == Dhcp6Bound) {
      if (!discovery_.AddIp6Address(lease.IpAddress, false, 0, lease.ValidLifetime, lease.PreferredLifetime,
                                    OnIp6LeasedAddressDad, this)) {
        OnIp6LeasedAddressDad(false, lease.IpAddress, this);
      }
      continue;
    }
    Ipv6AddressInfo* held = nullptr;
    if (service.FindIp6OwnAddress(lease.IpAddress, nullptr, &held) && held != nullptr &&
        service.default_interface != nullptr) {
      service.DestroyChildOnAddress(lease.IpAddress);
      discovery_.RemoveIp6Addresses(*service.default_interface, &lease.IpAddress, kHostPrefixLength);
    }
    if (leases_under_dad_ > 0) --leases_under_dad_;
  }
  DeclineFailedLeases();
  if (ia.ReplyPacket != nullptr) Ignore(StoreIp6DhcpDnsServers(*ia.ReplyPacket));
}

void Ipv6SettingsRecord::OnIp6LeasedAddressDad(bool passed, const EFI_IPv6_ADDRESS& address, void* context) {
  auto& settings = *static_cast<Ipv6SettingsRecord*>(context);
  if (passed) {
    if (settings.leases_under_dad_ > 0) --settings.leases_under_dad_;
  } else if (!settings.declined_.Append(address)) {
    // Without room to remember it, the address is not declined, and no longer waited for.
    if (settings.leases_under_dad_ > 0) --settings.leases_under_dad_;
  }
  settings.DeclineFailedLeases();
}

// Once every leased address has its answer, those that another node holds go back to the server together.
void Ipv6SettingsRecord::DeclineFailedLeases() {
  if (leases_under_dad_ != declined_.size()) return;
  if (!declined_.empty() && dhcp_ != nullptr) {
    Ignore(dhcp_->Decline(dhcp_, static_cast<uint32_t>(declined_.size()), declined_.data()));
  }
  leases_under_dad_ = 0;
  declined_.Clear();
}

EFI_STATUS Ipv6SettingsRecord::OnIp6DhcpInfoReply(EFI_DHCP6_PROTOCOL* /*dhcp*/, void* context,
                                                  EFI_DHCP6_PACKET* packet) {
  auto& settings = *static_cast<Ipv6SettingsRecord*>(context);
  if (packet != nullptr) Ignore(settings.StoreIp6DhcpDnsServers(*packet));
  return EFI_SUCCESS;
}

Result<void> Ipv6SettingsRecord::StoreIp6DhcpDnsServers(const EFI_DHCP6_PACKET& reply) {
  if (dhcp_ == nullptr) return EFI_NOT_READY;
  uint32_t count = 0;
  const EFI_STATUS sized = dhcp_->Parse(dhcp_, &reply, &count, nullptr);
  if (sized != EFI_BUFFER_TOO_SMALL) return sized;
  auto options = TRY(Vector<EFI_DHCP6_PACKET_OPTION*>::OfSize(count));
  if (EFI_ERROR(dhcp_->Parse(dhcp_, &reply, &count, options.data()))) return EFI_NOT_READY;
  // An option is read only where it lies inside the reply, whatever its length says.
  const auto* packet = reinterpret_cast<const uint8_t*>(&reply.Dhcp6);
  const size_t packet_size = reply.Length;
  for (const EFI_DHCP6_PACKET_OPTION* option : options.View().first(std::min<size_t>(count, options.size()))) {
    if (option == nullptr) continue;
    const auto* start = reinterpret_cast<const uint8_t*>(option);
    constexpr size_t kOptionHeaderSize = 4;
    if (start < packet || start + kOptionHeaderSize > packet + packet_size) continue;
    if (std::byteswap(option->OpCode) != kDhcpDnsServersOption) continue;
    const size_t length = std::byteswap(option->OpLen);
    if (length == 0 || length % sizeof(EFI_IPv6_ADDRESS) != 0) return EFI_NOT_READY;
    if (start + kOptionHeaderSize + length > packet + packet_size) return EFI_NOT_READY;
    const Bytes servers(start + kOptionHeaderSize, length);
    if (!CheckIp6DnsServers(servers)) return EFI_NOT_READY;
    Ip6SettingsDataItem& item = items_[Ip6ConfigDataTypeDnsServer];
    TRY(item.Replace(servers));
    // Servers that a lease brought are not kept across boots.
    item.flags |= Ip6SettingsDataItem::kVolatile;
    item.SignalEvents();
    return {};
  }
  return EFI_NOT_FOUND;
}

Result<void> Ipv6SettingsRecord::DestroyIp6DhcpChild() {
  Ipv6ServiceRecord& service = discovery_.service();
  if (dhcp_ != nullptr) {
    Ignore(dhcp_->Stop(dhcp_));
    Ignore(dhcp_->Configure(dhcp_, nullptr));
  }
  dhcp_ = nullptr;
  service.dhcp_start_needed = false;
  service.dhcp_information_request = false;
  const EFI_HANDLE child = std::exchange(dhcp_child_, nullptr);
  if (child == nullptr) return {};
  const EFI_STATUS closed =
      BootServices().CloseProtocol(child, &EFI_DHCP6_PROTOCOL::kGuid, service.image, service.controller);
  if (EFI_ERROR(closed)) {
    dhcp_child_ = child;
    return closed;
  }
  return DestroyChildViaServiceBinding(service.controller, EFI_DHCP6_PROTOCOL::kServiceBindingGuid, child);
}

}  // namespace lumvo::network::ipv6
