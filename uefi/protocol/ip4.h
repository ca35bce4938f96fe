// IPv4: each child of the service sends and receives datagrams of its own configuration on one interface.
#pragma once

#include "uefi/protocol/managed_network.h"

struct EFI_IP4_CONFIG_DATA {
  uint8_t DefaultProtocol;
  BOOLEAN AcceptAnyProtocol;
  BOOLEAN AcceptIcmpErrors;
  BOOLEAN AcceptBroadcast;
  BOOLEAN AcceptPromiscuous;
  BOOLEAN UseDefaultAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  uint8_t TypeOfService;
  uint8_t TimeToLive;
  BOOLEAN DoNotFragment;
  BOOLEAN RawData;
  uint32_t ReceiveTimeout;
  uint32_t TransmitTimeout;
};
static_assert(sizeof(EFI_IP4_CONFIG_DATA) == 28);

struct EFI_IP4_ROUTE_TABLE {
  EFI_IPv4_ADDRESS SubnetAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  EFI_IPv4_ADDRESS GatewayAddress;
};
static_assert(sizeof(EFI_IP4_ROUTE_TABLE) == 12);

struct EFI_IP4_ICMP_TYPE {
  uint8_t Type;
  uint8_t Code;
};

struct EFI_IP4_MODE_DATA {
  BOOLEAN IsStarted;
  uint32_t MaxPacketSize;
  EFI_IP4_CONFIG_DATA ConfigData;
  BOOLEAN IsConfigured;
  uint32_t GroupCount;
  EFI_IPv4_ADDRESS* GroupTable;
  uint32_t RouteCount;
  EFI_IP4_ROUTE_TABLE* RouteTable;
  uint32_t IcmpTypeCount;
  EFI_IP4_ICMP_TYPE* IcmpTypeList;
};
static_assert(sizeof(EFI_IP4_MODE_DATA) == 88);

// The header as it stands on the wire: multi-byte fields in network order.
struct [[gnu::packed]] EFI_IP4_HEADER {
  uint8_t HeaderLength : 4;
  uint8_t Version : 4;
  uint8_t TypeOfService;
  uint16_t TotalLength;
  uint16_t Identification;
  uint16_t Fragmentation;
  uint8_t TimeToLive;
  uint8_t Protocol;
  uint16_t Checksum;
  EFI_IPv4_ADDRESS SourceAddress;
  EFI_IPv4_ADDRESS DestinationAddress;
};
static_assert(sizeof(EFI_IP4_HEADER) == 20);

struct EFI_IP4_FRAGMENT_DATA {
  uint32_t FragmentLength;
  void* FragmentBuffer;
};
static_assert(sizeof(EFI_IP4_FRAGMENT_DATA) == 16);

struct EFI_IP4_RECEIVE_DATA {
  EFI_TIME TimeStamp;
  EFI_EVENT RecycleSignal;
  uint32_t HeaderLength;
  EFI_IP4_HEADER* Header;
  uint32_t OptionsLength;
  void* Options;
  uint32_t DataLength;
  uint32_t FragmentCount;
  EFI_IP4_FRAGMENT_DATA FragmentTable[1];
};
static_assert(sizeof(EFI_IP4_RECEIVE_DATA) == 80);

struct EFI_IP4_OVERRIDE_DATA {
  EFI_IPv4_ADDRESS SourceAddress;
  EFI_IPv4_ADDRESS GatewayAddress;
  uint8_t Protocol;
  uint8_t TypeOfService;
  uint8_t TimeToLive;
  BOOLEAN DoNotFragment;
};
static_assert(sizeof(EFI_IP4_OVERRIDE_DATA) == 12);

struct EFI_IP4_TRANSMIT_DATA {
  EFI_IPv4_ADDRESS DestinationAddress;
  EFI_IP4_OVERRIDE_DATA* OverrideData;
  uint32_t OptionsLength;
  void* OptionsBuffer;
  uint32_t TotalDataLength;
  uint32_t FragmentCount;
  EFI_IP4_FRAGMENT_DATA FragmentTable[1];
};
static_assert(sizeof(EFI_IP4_TRANSMIT_DATA) == 56);

struct EFI_IP4_COMPLETION_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  union {
    EFI_IP4_RECEIVE_DATA* RxData;
    EFI_IP4_TRANSMIT_DATA* TxData;
  } Packet;
};
static_assert(sizeof(EFI_IP4_COMPLETION_TOKEN) == 24);

struct EFI_IP4_PROTOCOL {
  static constexpr EFI_GUID kGuid = "41D94CD2-35B6-455A-8258-D4E51334AADD"_guid;
  static constexpr EFI_GUID kServiceBindingGuid = "C51711E7-B4BF-404A-BFB8-0A048EF1FFE4"_guid;

  EFI_STATUS (*GetModeData)(EFI_IP4_PROTOCOL* self, EFI_IP4_MODE_DATA* mode,
                            EFI_MANAGED_NETWORK_CONFIG_DATA* network_configuration,
                            EFI_SIMPLE_NETWORK_MODE* network_mode);
  EFI_STATUS (*Configure)(EFI_IP4_PROTOCOL* self, const EFI_IP4_CONFIG_DATA* configuration);
  EFI_STATUS (*Groups)(EFI_IP4_PROTOCOL* self, BOOLEAN join, const EFI_IPv4_ADDRESS* group);
  EFI_STATUS (*Routes)(EFI_IP4_PROTOCOL* self, BOOLEAN delete_route, const EFI_IPv4_ADDRESS* subnet,
                       const EFI_IPv4_ADDRESS* mask, const EFI_IPv4_ADDRESS* gateway);
  EFI_STATUS (*Transmit)(EFI_IP4_PROTOCOL* self, EFI_IP4_COMPLETION_TOKEN* token);
  EFI_STATUS (*Receive)(EFI_IP4_PROTOCOL* self, EFI_IP4_COMPLETION_TOKEN* token);
  EFI_STATUS (*Cancel)(EFI_IP4_PROTOCOL* self, EFI_IP4_COMPLETION_TOKEN* token);
  EFI_STATUS (*Poll)(EFI_IP4_PROTOCOL* self);
};
static_assert(sizeof(EFI_IP4_PROTOCOL) == 64);
