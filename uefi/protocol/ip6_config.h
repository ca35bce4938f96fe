// IPv6 settings of one interface: its alternative interface id, policy, duplicate address detection, manual
// addresses, gateways and DNS servers, with notice of changes.
#pragma once

#include "uefi/protocol/ip6.h"

enum EFI_IP6_CONFIG_DATA_TYPE : uint32_t {
  Ip6ConfigDataTypeInterfaceInfo,
  Ip6ConfigDataTypeAltInterfaceId,
  Ip6ConfigDataTypePolicy,
  Ip6ConfigDataTypeDupAddrDetectTransmits,
  Ip6ConfigDataTypeManualAddress,
  Ip6ConfigDataTypeGateway,
  Ip6ConfigDataTypeDnsServer,
  Ip6ConfigDataTypeMaximum,
};

inline constexpr size_t EFI_IP6_CONFIG_INTERFACE_INFO_NAME_SIZE = 32;

// The lists follow the record in the same buffer.
struct EFI_IP6_CONFIG_INTERFACE_INFO {
  char16_t Name[EFI_IP6_CONFIG_INTERFACE_INFO_NAME_SIZE];
  uint8_t IfType;
  uint32_t HwAddressSize;
  EFI_MAC_ADDRESS HwAddress;
  uint32_t AddressInfoCount;
  EFI_IP6_ADDRESS_INFO* AddressInfo;
  uint32_t RouteCount;
  EFI_IP6_ROUTE_TABLE* RouteTable;
};
static_assert(sizeof(EFI_IP6_CONFIG_INTERFACE_INFO) == 136);

struct EFI_IP6_CONFIG_INTERFACE_ID {
  uint8_t Id[8];
};
static_assert(sizeof(EFI_IP6_CONFIG_INTERFACE_ID) == 8);

enum EFI_IP6_CONFIG_POLICY : uint32_t {
  Ip6ConfigPolicyManual,
  Ip6ConfigPolicyAutomatic,
};

struct EFI_IP6_CONFIG_DUP_ADDR_DETECT_TRANSMITS {
  uint32_t DupAddrDetectTransmits;
};

struct EFI_IP6_CONFIG_MANUAL_ADDRESS {
  EFI_IPv6_ADDRESS Address;
  BOOLEAN IsAnycast;
  uint8_t PrefixLength;
};
static_assert(sizeof(EFI_IP6_CONFIG_MANUAL_ADDRESS) == 18);

struct EFI_IP6_CONFIG_PROTOCOL {
  static constexpr EFI_GUID kGuid = "937FE521-95AE-4D1A-8929-48BCD90AD31A"_guid;

  EFI_STATUS (*SetData)(EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE type, size_t size, const void* data);
  EFI_STATUS (*GetData)(EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE type, size_t* size, void* data);
  EFI_STATUS (*RegisterDataNotify)(EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE type, EFI_EVENT event);
  EFI_STATUS (*UnregisterDataNotify)(EFI_IP6_CONFIG_PROTOCOL* self, EFI_IP6_CONFIG_DATA_TYPE type, EFI_EVENT event);
};
static_assert(sizeof(EFI_IP6_CONFIG_PROTOCOL) == 32);
