// The IPv4 settings of one NIC, as EFI_IP4_CONFIG2_PROTOCOL: the interface information, the policy, the manual
// address, the gateways and the DNS servers, with the events registered for each, and the DHCPv4 child that fills them
// under the DHCP policy.
#pragma once

#include "base/services/adapter.h"
#include "base/services/event.h"
#include "network/common/settings_item.h"
#include "uefi/protocol/dhcp4.h"
#include "uefi/protocol/ip4_config2.h"

namespace lumvo::network::ipv4 {

class Ipv4ServiceRecord;

using common::SettingsDataItem;

class Ipv4SettingsRecord : public Implements<Ipv4SettingsRecord, EFI_IP4_CONFIG2_PROTOCOL>, public ListNode<> {
 public:
  static constexpr uint64_t kSignature = "IPC2"_signature;
  static constexpr size_t kItemCount = Ip4Config2DataTypeMaximum;

  explicit Ipv4SettingsRecord(Ipv4ServiceRecord& service);
  ~Ipv4SettingsRecord();

  // Takes the lowest free interface index and fills the items from the NIC's mode.
  void Initialize(const EFI_SIMPLE_NETWORK_MODE& mode);

  EFI_STATUS Ip4SettingsSetData(EFI_IP4_CONFIG2_DATA_TYPE type, size_t size, const void* data);
  EFI_STATUS Ip4SettingsGetData(EFI_IP4_CONFIG2_DATA_TYPE type, size_t* size, void* data);
  EFI_STATUS Ip4SettingsRegisterDataNotify(EFI_IP4_CONFIG2_DATA_TYPE type, EFI_EVENT event);
  EFI_STATUS Ip4SettingsUnregisterDataNotify(EFI_IP4_CONFIG2_DATA_TYPE type, EFI_EVENT event);

  EFI_IP4_CONFIG2_POLICY Policy() const { return policy_; }
  SettingsDataItem& Item(EFI_IP4_CONFIG2_DATA_TYPE type) { return items_[type]; }
  std::span<const SettingsDataItem> Items() const { return items_; }
  uint16_t InterfaceIndex() const { return interface_index_; }

  // DHCPv4 for the default interface; nothing while it runs or once the service has an address.
  Result<void> StartIp4Dhcp();
  void StopIp4Dhcp();
  // The service goes: the DHCPv4 child, its events, and the items' data.
  void TearDown();
  // The NIC's DHCPv4 driver is being stopped under us.
  Result<void> DestroyIp4DhcpChild();
  bool dhcp_succeeded = false;

 private:
  Result<void> StoreIp4Policy(Bytes data);
  Result<void> StoreIp4ManualAddress(Bytes data);
  Result<void> StoreIp4Gateways(Bytes data);
  Result<void> StoreIp4DnsServers(Bytes data);
  Result<void> StoreIp4DhcpDnsServers(Bytes data);
  Result<void> DescribeIp4Interface(size_t& size, void* data);
  void FinishIp4Dhcp();
  void NoteIp4DhcpArrival();

  Ipv4ServiceRecord& service_;
  uint16_t interface_index_ = 0;
  EFI_IP4_CONFIG2_POLICY policy_ = Ip4Config2PolicyStatic;
  EFI_IP4_CONFIG2_INTERFACE_INFO interface_info_{};
  SettingsDataItem items_[kItemCount];

  Event dhcp_arrival_;
  void* dhcp_registration_ = nullptr;
  EFI_HANDLE dhcp_child_ = nullptr;
  EFI_DHCP4_PROTOCOL* dhcp_ = nullptr;
  Event dhcp_done_;
};

}  // namespace lumvo::network::ipv4
