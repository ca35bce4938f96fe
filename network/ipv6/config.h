// The IPv6 settings of one NIC, as EFI_IP6_CONFIG_PROTOCOL: the interface information, the alternative interface
// id, the policy, the count of duplicate address detection transmits, the manual addresses, the gateways and the DNS
// servers, with the events registered for each, and the DHCPv6 child that a router's advertisement asks for.
#pragma once

#include "base/containers/vector.h"
#include "base/services/adapter.h"
#include "base/services/event.h"
#include "network/common/settings_item.h"
#include "uefi/protocol/dhcp6.h"
#include "uefi/protocol/ip6_config.h"

namespace lumvo::network::ipv6 {

class Ipv6NeighborDiscovery;

using Ip6SettingsDataItem = common::SettingsDataItem;

class Ipv6SettingsRecord : public Implements<Ipv6SettingsRecord, EFI_IP6_CONFIG_PROTOCOL>, public ListNode<> {
 public:
  static constexpr uint64_t kSignature = "IP6C"_signature;
  static constexpr size_t kItemCount = Ip6ConfigDataTypeMaximum;

  explicit Ipv6SettingsRecord(Ipv6NeighborDiscovery& discovery);
  ~Ipv6SettingsRecord();

  // Takes the lowest free interface index, fills the items from the NIC's mode and their defaults, and loads what
  // the card's variable holds; a card without one gets a fresh IAID and a variable of its defaults.
  Result<void> Initialize(const EFI_SIMPLE_NETWORK_MODE& mode, uint32_t random);
  // Once the protocols are installed: the stored manual addresses and gateways, applied as SetData would, and
  // forgotten when SetData refuses them.
  Result<void> ApplyStoredSettings();
  // The service goes: the DHCPv6 child, the events, the items' data, the place in the list of records.
  void TearDown();

  EFI_STATUS Ip6SettingsSetData(EFI_IP6_CONFIG_DATA_TYPE type, size_t size, const void* data);
  EFI_STATUS Ip6SettingsGetData(EFI_IP6_CONFIG_DATA_TYPE type, size_t* size, void* data);
  EFI_STATUS Ip6SettingsRegisterDataNotify(EFI_IP6_CONFIG_DATA_TYPE type, EFI_EVENT event);
  EFI_STATUS Ip6SettingsUnregisterDataNotify(EFI_IP6_CONFIG_DATA_TYPE type, EFI_EVENT event);

  EFI_IP6_CONFIG_POLICY Policy() const { return policy_; }
  uint32_t DadTransmits() const { return dad_transmits_; }
  uint32_t Iaid() const { return iaid_; }
  uint16_t InterfaceIndex() const { return interface_index_; }
  Ip6SettingsDataItem& Item(EFI_IP6_CONFIG_DATA_TYPE type) { return items_[type]; }

  // DHCPv6 as a router's advertisement asks: stateful, or for other information only. Nothing while a child runs.
  void StartIp6Dhcp(bool information_only);
  // The link-local address passed its detection: what waited for it runs.
  void OnLinkLocalReady();
  Result<void> DestroyIp6DhcpChild();

  Result<void> SaveSettings();

 private:
  Result<void> StoreIp6AltInterfaceId(Bytes data);
  Result<void> StoreIp6Policy(Bytes data);
  Result<void> StoreIp6DadTransmits(Bytes data);
  Result<void> StoreIp6ManualAddresses(Bytes data);
  Result<void> StoreIp6Gateways(Bytes data);
  Result<void> StoreIp6DnsServers(Bytes data);
  Result<void> DescribeIp6Interface(size_t& size, void* data);
  Result<void> LoadSettings();

  static void OnIp6ManualAddressDad(bool passed, const EFI_IPv6_ADDRESS& address, void* context);
  static void OnIp6LeasedAddressDad(bool passed, const EFI_IPv6_ADDRESS& address, void* context);
  void FinishManualAddresses();
  void OnIp6DhcpDone();
  void OnIp6DhcpServiceArrival();
  Result<void> StoreIp6DhcpDnsServers(const EFI_DHCP6_PACKET& reply);
  static EFI_STATUS OnIp6DhcpInfoReply(EFI_DHCP6_PROTOCOL* dhcp, void* context, EFI_DHCP6_PACKET* packet);
  void NoteManualAddressOutcome(const EFI_IPv6_ADDRESS& address, bool passed);
  Result<void> RunIp6Dhcp();
  void DeclineFailedLeases();

  Ipv6NeighborDiscovery& discovery_;
  uint16_t interface_index_ = 0;
  bool initialized_ = false;
  EFI_IP6_CONFIG_INTERFACE_INFO interface_info_{};
  EFI_IP6_CONFIG_INTERFACE_ID alt_interface_id_{};
  EFI_IP6_CONFIG_POLICY policy_ = Ip6ConfigPolicyManual;
  uint32_t dad_transmits_ = 1;
  Ip6SettingsDataItem items_[kItemCount];
  uint32_t iaid_ = 0;

  // How the detection of each manual address in the item ended, by its index there.
  enum class DadOutcome : uint8_t { kPending, kPassed, kFailed };
  Vector<DadOutcome> manual_outcomes_;

  Event dhcp_arrival_;
  void* dhcp_registration_ = nullptr;
  EFI_HANDLE dhcp_child_ = nullptr;
  EFI_DHCP6_PROTOCOL* dhcp_ = nullptr;
  Event dhcp_done_;
  bool information_only_ = false;
  // Leased addresses still under detection, and those that failed it, to be declined together.
  uint32_t leases_under_dad_ = 0;
  Vector<EFI_IPv6_ADDRESS> declined_;
};

}  // namespace lumvo::network::ipv6
