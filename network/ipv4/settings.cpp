// The settings protocol and its items. A set handler checks everything before it changes anything; setting an item
// reaches the default interface or the default routes, signals the item's events and stores the settings. Under the
// DHCP policy a DHCPv4 child takes a lease once, for the address, the default route and the DNS servers.
#include "network/ipv4/settings.h"

#include "base/containers/vector.h"
#include "base/memory/pool.h"
#include "base/net/address.h"
#include "base/net/controller.h"
#include "base/net/layer_utilities.h"
#include "base/print/format.h"
#include "base/services/protocol.h"
#include "base/services/task_priority.h"
#include "network/ipv4/service.h"

namespace lumvo::network::ipv4 {
namespace {

constexpr EFI_IP4_CONFIG2_PROTOCOL kSettingsProtocol{
    .SetData = Method<&Ipv4SettingsRecord::Ip4SettingsSetData>,
    .GetData = Method<&Ipv4SettingsRecord::Ip4SettingsGetData>,
    .RegisterDataNotify = Method<&Ipv4SettingsRecord::Ip4SettingsRegisterDataNotify>,
    .UnregisterDataNotify = Method<&Ipv4SettingsRecord::Ip4SettingsUnregisterDataNotify>,
};

// The settings of every NIC of the image, by interface index, which names the interfaces.
constinit List<Ipv4SettingsRecord> settings_records;

constexpr uint8_t kDhcpSubnetMaskOption = 1;
constexpr uint8_t kDhcpRouterOption = 3;
constexpr uint8_t kDhcpDnsServerOption = 6;
constexpr uint8_t kDhcpParameterRequestOption = 55;
constexpr uint32_t kLargestPrefixWithBroadcast = 30;

// Addresses of an item, network order, as numbers in host order.
Vector<uint32_t> AddressesOf(Bytes data) {
  Vector<uint32_t> addresses;
  for (size_t offset = 0; offset + sizeof(EFI_IPv4_ADDRESS) <= data.size(); offset += sizeof(EFI_IPv4_ADDRESS)) {
    EFI_IPv4_ADDRESS address;
    MemoryMove(MutableBytesOf(address), data.subspan(offset, sizeof(address)));
    if (!addresses.Append(Ipv4ToHost(address))) return {};
  }
  return addresses;
}

}  // namespace

Ipv4SettingsRecord::Ipv4SettingsRecord(Ipv4ServiceRecord& service) : Implements(kSettingsProtocol), service_(service) {}

Ipv4SettingsRecord::~Ipv4SettingsRecord() { TearDown(); }

void Ipv4SettingsRecord::Initialize(const EFI_SIMPLE_NETWORK_MODE& mode) {
  Ipv4SettingsRecord* after = nullptr;
  for (Ipv4SettingsRecord& record : settings_records) {
    if (record.interface_index_ != interface_index_) break;
    ++interface_index_;
    after = &record;
  }
  settings_records.InsertBefore(after != nullptr ? settings_records.After(*after) : settings_records.First(), *this);
  common::NameSettingsInterface(interface_info_.Name, interface_index_);
  interface_info_.IfType = mode.IfType;
  interface_info_.HwAddressSize = mode.HwAddressSize;
  interface_info_.HwAddress = mode.CurrentAddress;

  SettingsDataItem& info = items_[Ip4Config2DataTypeInterfaceInfo];
  info.status = EFI_SUCCESS;
  info.flags = SettingsDataItem::kFixedSize | SettingsDataItem::kVolatile;
  info.data = &interface_info_;
  info.data_size = sizeof(interface_info_);
  SettingsDataItem& policy = items_[Ip4Config2DataTypePolicy];
  policy.status = EFI_SUCCESS;
  policy.flags = SettingsDataItem::kFixedSize;
  policy.data = &policy_;
  policy.data_size = sizeof(policy_);
}

void Ipv4SettingsRecord::TearDown() {
  StopIp4Dhcp();
  dhcp_arrival_.Close();
  for (SettingsDataItem& item : items_) item.Release();
  Unlink();
}

EFI_STATUS Ipv4SettingsRecord::Ip4SettingsSetData(EFI_IP4_CONFIG2_DATA_TYPE type, size_t size, const void* data) {
  if ((data == nullptr) != (size == 0)) return EFI_INVALID_PARAMETER;
  if (type >= kItemCount) return EFI_UNSUPPORTED;
  const RaisedTpl raised(TPL_CALLBACK);
  SettingsDataItem& item = items_[type];
  if (item.status == EFI_NOT_READY) return EFI_ACCESS_DENIED;
  const Bytes bytes(static_cast<const uint8_t*>(data), size);
  Result<void> outcome;
  switch (type) {
    case Ip4Config2DataTypePolicy: outcome = StoreIp4Policy(bytes); break;
    case Ip4Config2DataTypeManualAddress: outcome = StoreIp4ManualAddress(bytes); break;
    case Ip4Config2DataTypeGateway: outcome = StoreIp4Gateways(bytes); break;
    case Ip4Config2DataTypeDnsServer: outcome = StoreIp4DnsServers(bytes); break;
    default: return EFI_WRITE_PROTECTED;
  }
  if (!outcome && outcome.error() == EFI_ABORTED) {
    item.SignalEvents();
    return EFI_SUCCESS;
  }
  if (!outcome) return outcome.Status();
  item.SignalEvents();
  if (ipv4_settings_storage.save != nullptr) Ignore(ipv4_settings_storage.save(service_.mac_text, *this));
  return EFI_SUCCESS;
}

EFI_STATUS Ipv4SettingsRecord::Ip4SettingsGetData(EFI_IP4_CONFIG2_DATA_TYPE type, size_t* size, void* data) {
  return common::GetSettingsItemData(
      items_, type, Ip4Config2DataTypeInterfaceInfo, size, data,
      [&](size_t& needed, void* buffer) { return DescribeIp4Interface(needed, buffer); });
}

EFI_STATUS Ipv4SettingsRecord::Ip4SettingsRegisterDataNotify(EFI_IP4_CONFIG2_DATA_TYPE type, EFI_EVENT event) {
  return common::RegisterSettingsItemNotify(items_, type, event);
}

EFI_STATUS Ipv4SettingsRecord::Ip4SettingsUnregisterDataNotify(EFI_IP4_CONFIG2_DATA_TYPE type, EFI_EVENT event) {
  return common::UnregisterSettingsItemNotify(items_, type, event);
}

Result<void> Ipv4SettingsRecord::DescribeIp4Interface(size_t& size, void* data) {
  const Ipv4RouteTable& routes = *service_.default_routes;
  const size_t needed = sizeof(interface_info_) + routes.RouteCount() * sizeof(EFI_IP4_ROUTE_TABLE);
  if (std::exchange(size, needed) < needed) return EFI_BUFFER_TOO_SMALL;
  auto& info = *static_cast<EFI_IP4_CONFIG2_INTERFACE_INFO*>(data);
  info = interface_info_;
  const Ipv4Interface& interface = *service_.default_interface;
  info.StationAddress = Ipv4ToNetwork(interface.address);
  info.SubnetMask = Ipv4ToNetwork(interface.mask);
  info.RouteTableSize = routes.RouteCount();
  info.RouteTable = nullptr;
  if (routes.RouteCount() != 0) {
    auto* table = reinterpret_cast<EFI_IP4_ROUTE_TABLE*>(&info + 1);
    info.RouteTable = table;
    routes.VisitRoutes([&](const Ipv4Route& route) {
      *table++ = {Ipv4ToNetwork(route.destination & route.netmask), Ipv4ToNetwork(route.netmask),
                  Ipv4ToNetwork(route.next_hop)};
    });
  }
  return {};
}

Result<void> Ipv4SettingsRecord::StoreIp4Policy(Bytes data) {
  if (data.size() != sizeof(EFI_IP4_CONFIG2_POLICY)) return EFI_BAD_BUFFER_SIZE;
  EFI_IP4_CONFIG2_POLICY policy;
  MemoryMove(MutableBytesOf(policy), data);
  if (policy >= Ip4Config2PolicyMax) return EFI_INVALID_PARAMETER;
  if (policy != policy_) {
    for (const auto type : {Ip4Config2DataTypeManualAddress, Ip4Config2DataTypeGateway, Ip4Config2DataTypeDnsServer}) {
      items_[type].Empty();
      items_[type].SignalEvents();
    }
    if (policy == Ip4Config2PolicyStatic) {
      StopIp4Dhcp();
      items_[Ip4Config2DataTypeDnsServer].flags &= ~SettingsDataItem::kVolatile;
    } else {
      items_[Ip4Config2DataTypeDnsServer].flags |= SettingsDataItem::kVolatile;
    }
  } else if (policy == Ip4Config2PolicyStatic || dhcp_succeeded) {
    return EFI_ABORTED;
  }
  // Without memory for a new interface the old one stays, and so does the old policy.
  TRY(service_.RebuildDefaultInterface());
  service_.reassembly.ClearReassemblyTable();
  if (service_.state == Ipv4ServiceState::kDhcpStarted || service_.state == Ipv4ServiceState::kConfigured) {
    service_.state = Ipv4ServiceState::kNotStarted;
  }
  policy_ = policy;
  if (policy == Ip4Config2PolicyDhcp) {
    StopIp4Dhcp();
    Ignore(StartIp4Dhcp());
  }
  return {};
}

Result<void> Ipv4SettingsRecord::StoreIp4ManualAddress(Bytes data) {
  if (data.size() % sizeof(EFI_IP4_CONFIG2_MANUAL_ADDRESS) != 0) return EFI_BAD_BUFFER_SIZE;
  if (policy_ == Ip4Config2PolicyDhcp) return EFI_WRITE_PROTECTED;
  SettingsDataItem& item = items_[Ip4Config2DataTypeManualAddress];
  if (data.empty()) {
    item.Empty();
    TRY(service_.RebuildDefaultInterface());
    if (service_.state == Ipv4ServiceState::kConfigured) service_.state = Ipv4ServiceState::kNotStarted;
    return {};
  }
  EFI_IP4_CONFIG2_MANUAL_ADDRESS manual;
  MemoryMove(MutableBytesOf(manual), data.first(sizeof(manual)));
  const uint32_t address = Ipv4ToHost(manual.Address);
  const uint32_t mask = Ipv4ToHost(manual.SubnetMask);
  if (!IsValidIp4Station(address, mask)) return EFI_INVALID_PARAMETER;
  TRY(item.Replace(data));
  item.status = EFI_NOT_READY;
  service_.reconfigure = true;
  const auto set = service_.SetIp4ServiceAddress(address, mask);
  item.status = set.Status();
  if (!set) {
    // A failed address is no address: the item must not keep it.
    if (set.error() != EFI_NOT_READY) item.Empty();
    return set;
  }
  // The new interface has a new route table; the stored gateways lead from it again.
  for (const uint32_t gateway : AddressesOf(items_[Ip4Config2DataTypeGateway].View()).View()) {
    Ignore(service_.default_routes->AddIp4Route(0, 0, gateway));
  }
  return {};
}

Result<void> Ipv4SettingsRecord::StoreIp4Gateways(Bytes data) {
  if (data.size() % sizeof(EFI_IPv4_ADDRESS) != 0) return EFI_BAD_BUFFER_SIZE;
  if (policy_ == Ip4Config2PolicyDhcp) return EFI_WRITE_PROTECTED;
  SettingsDataItem& item = items_[Ip4Config2DataTypeGateway];
  const Vector<uint32_t> gateways = AddressesOf(data);
  if (gateways.size() * sizeof(EFI_IPv4_ADDRESS) != data.size()) return EFI_OUT_OF_RESOURCES;
  // Everything is checked before the old routes go, so that a refused list leaves the old one working.
  const Ipv4Interface& interface = *service_.default_interface;
  for (size_t index = 0; index < gateways.size(); ++index) {
    const uint32_t gateway = gateways[index];
    if (interface.mask != 0 && !IsIpv4UnicastInSubnet(gateway, interface.mask)) return EFI_INVALID_PARAMETER;
    if (interface.mask != 0 && GetIpv4PrefixLength(interface.mask) <= kLargestPrefixWithBroadcast &&
        !interface.HoldsInSubnet(gateway)) {
      return EFI_INVALID_PARAMETER;
    }
    if (std::ranges::find(gateways.View().subspan(index + 1), gateway) != gateways.View().end()) {
      return EFI_INVALID_PARAMETER;
    }
  }
  for (const uint32_t old : AddressesOf(item.View()).View()) Ignore(service_.default_routes->DeleteIp4Route(0, 0, old));
  if (data.empty()) {
    item.Empty();
    return {};
  }
  TRY(item.Replace(data));
  for (const uint32_t gateway : gateways.View()) Ignore(service_.default_routes->AddIp4Route(0, 0, gateway));
  return {};
}

Result<void> Ipv4SettingsRecord::StoreIp4DnsServers(Bytes data) {
  if (policy_ == Ip4Config2PolicyDhcp) return EFI_WRITE_PROTECTED;
  items_[Ip4Config2DataTypeDnsServer].flags &= ~SettingsDataItem::kVolatile;
  return StoreIp4DhcpDnsServers(data);
}

Result<void> Ipv4SettingsRecord::StoreIp4DhcpDnsServers(Bytes data) {
  SettingsDataItem& item = items_[Ip4Config2DataTypeDnsServer];
  if (data.empty()) {
    item.Empty();
    return {};
  }
  if (data.size() % sizeof(EFI_IPv4_ADDRESS) != 0) return EFI_BAD_BUFFER_SIZE;
  const Vector<uint32_t> servers = AddressesOf(data);
  if (servers.size() * sizeof(EFI_IPv4_ADDRESS) != data.size()) return EFI_OUT_OF_RESOURCES;
  for (const uint32_t server : servers.View()) {
    if (server == 0 || server == kIpv4Broadcast) return EFI_INVALID_PARAMETER;
  }
  // The same servers in the same order change nothing; another order is another preference.
  if (item.status == EFI_SUCCESS && BytesEqual(item.View(), data)) return EFI_ABORTED;
  return item.Replace(data);
}

Result<void> Ipv4SettingsRecord::StartIp4Dhcp() {
  if (service_.state != Ipv4ServiceState::kNotStarted || dhcp_child_ != nullptr) return {};
  dhcp_succeeded = false;
  auto child = CreateChildViaServiceBinding(service_.controller, EFI_DHCP4_PROTOCOL::kServiceBindingGuid);
  if (!child) {
    if (child.error() == EFI_UNSUPPORTED && !dhcp_arrival_) {
      // No DHCPv4 driver yet: it starts when one comes.
      dhcp_arrival_ = TRY(CreateProtocolArrivalEvent(EFI_DHCP4_PROTOCOL::kServiceBindingGuid,
                                                     Notify::Of<&Ipv4SettingsRecord::NoteIp4DhcpArrival>(*this),
                                                     dhcp_registration_));
    }
    return child.error();
  }
  dhcp_arrival_.Close();
  dhcp_child_ = *child;
  void* dhcp = nullptr;
  if (const EFI_STATUS status =
          BootServices().OpenProtocol(dhcp_child_, &EFI_DHCP4_PROTOCOL::kGuid, &dhcp, service_.image,
                                      service_.controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
      EFI_ERROR(status)) {
    Ignore(DestroyChildViaServiceBinding(service_.controller, EFI_DHCP4_PROTOCOL::kServiceBindingGuid,
                                         std::exchange(dhcp_child_, nullptr)));
    return status;
  }
  dhcp_ = static_cast<EFI_DHCP4_PROTOCOL*>(dhcp);

  EFI_DHCP4_MODE_DATA mode{};
  if (!EFI_ERROR(dhcp_->GetModeData(dhcp_, &mode)) && mode.State == Dhcp4Bound) {
    FinishIp4Dhcp();
    return {};
  }
  struct [[gnu::packed]] {
    uint8_t code = kDhcpParameterRequestOption;
    uint8_t length = 3;
    uint8_t requested[3] = {kDhcpSubnetMaskOption, kDhcpRouterOption, kDhcpDnsServerOption};
  } request;
  EFI_DHCP4_PACKET_OPTION* options[] = {reinterpret_cast<EFI_DHCP4_PACKET_OPTION*>(&request)};
  const EFI_DHCP4_CONFIG_DATA configuration{.OptionCount = 1, .OptionList = options};
  EFI_STATUS status = dhcp_->Configure(dhcp_, &configuration);
  if (!EFI_ERROR(status)) {
    auto done = Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&Ipv4SettingsRecord::FinishIp4Dhcp>(*this));
    status = done ? EFI_SUCCESS : done.error();
    if (done) {
      dhcp_done_ = std::move(*done);
      status = dhcp_->Start(dhcp_, dhcp_done_.Get());
    }
  }
  if (EFI_ERROR(status)) {
    StopIp4Dhcp();
    return status;
  }
  service_.state = Ipv4ServiceState::kDhcpStarted;
  RunDeferredCalls();
  return {};
}

void Ipv4SettingsRecord::FinishIp4Dhcp() {
  if (dhcp_ == nullptr) return;
  EFI_DHCP4_MODE_DATA mode{};
  if (!EFI_ERROR(dhcp_->GetModeData(dhcp_, &mode)) && mode.State == Dhcp4Bound) {
    const uint32_t address = Ipv4ToHost(mode.ClientAddress);
    const uint32_t mask = Ipv4ToHost(mode.SubnetMask);
    const uint32_t router = Ipv4ToHost(mode.RouterAddress);
    if (IsValidIp4Station(address, mask) && service_.SetIp4ServiceAddress(address, mask)) {
      if (router != 0) Ignore(service_.default_routes->AddIp4Route(0, 0, router));
      if (EFI_DHCP4_PACKET* reply = mode.ReplyPacket) {
        uint32_t count = 0;
        if (dhcp_->Parse(dhcp_, reply, &count, nullptr) == EFI_BUFFER_TOO_SMALL && count != 0) {
          auto list = Vector<EFI_DHCP4_PACKET_OPTION*>::OfSize(count);
          if (list && !EFI_ERROR(dhcp_->Parse(dhcp_, reply, &count, list->data()))) {
            // An option's data must lie inside the reply, whatever its length byte says.
            const Bytes packet(reinterpret_cast<const uint8_t*>(&reply->Dhcp4), reply->Length);
            for (const EFI_DHCP4_PACKET_OPTION* option : list->View().first(std::min<size_t>(count, list->size()))) {
              if (option == nullptr || option->OpCode != kDhcpDnsServerOption) continue;
              const auto* start = option->Data;
              const bool inside = start >= packet.data() && start + option->Length <= packet.data() + packet.size();
              if (inside && option->Length != 0 && option->Length % sizeof(EFI_IPv4_ADDRESS) == 0) {
                Ignore(StoreIp4DhcpDnsServers({start, option->Length}));
                items_[Ip4Config2DataTypeDnsServer].flags |= SettingsDataItem::kVolatile;
              }
              break;
            }
          }
        }
      }
      dhcp_succeeded = true;
      items_[Ip4Config2DataTypeDnsServer].SignalEvents();
    }
  }
  // The lease is not renewed: the child goes now.
  StopIp4Dhcp();
  if (service_.state == Ipv4ServiceState::kDhcpStarted) service_.state = Ipv4ServiceState::kNotStarted;
  RunDeferredCalls();
}

void Ipv4SettingsRecord::StopIp4Dhcp() {
  dhcp_done_.Close();
  if (dhcp_child_ == nullptr) return;
  Ignore(DestroyIp4DhcpChild());
}

Result<void> Ipv4SettingsRecord::DestroyIp4DhcpChild() {
  if (dhcp_ != nullptr) {
    Ignore(dhcp_->Stop(dhcp_));
    Ignore(dhcp_->Configure(dhcp_, nullptr));
  }
  const EFI_HANDLE child = std::exchange(dhcp_child_, nullptr);
  dhcp_ = nullptr;
  dhcp_done_.Close();
  if (child == nullptr) return {};
  const EFI_STATUS closed =
      BootServices().CloseProtocol(child, &EFI_DHCP4_PROTOCOL::kGuid, service_.image, service_.controller);
  TRY(DestroyChildViaServiceBinding(service_.controller, EFI_DHCP4_PROTOCOL::kServiceBindingGuid, child));
  return closed;
}

void Ipv4SettingsRecord::NoteIp4DhcpArrival() {
  if (dhcp_child_ == nullptr && policy_ == Ip4Config2PolicyDhcp) Ignore(StartIp4Dhcp());
}

}  // namespace lumvo::network::ipv4
