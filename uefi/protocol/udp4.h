// UDP over IPv4: each child of the service sends and receives datagrams for one port of one station address.
#pragma once

#include "uefi/protocol/ip4.h"

struct EFI_UDP4_CONFIG_DATA {
  BOOLEAN AcceptBroadcast;
  BOOLEAN AcceptPromiscuous;
  BOOLEAN AcceptAnyPort;
  BOOLEAN AllowDuplicatePort;
  uint8_t TypeOfService;
  uint8_t TimeToLive;
  BOOLEAN DoNotFragment;
  uint32_t ReceiveTimeout;   // In microseconds; 0 keeps a received datagram until it is taken.
  uint32_t TransmitTimeout;  // In microseconds; 0 waits as long as sending takes.
  BOOLEAN UseDefaultAddress;
  EFI_IPv4_ADDRESS StationAddress;
  EFI_IPv4_ADDRESS SubnetMask;
  uint16_t StationPort;  // 0 takes a free one.
  EFI_IPv4_ADDRESS RemoteAddress;
  uint16_t RemotePort;
};
static_assert(sizeof(EFI_UDP4_CONFIG_DATA) == 36);

struct EFI_UDP4_SESSION_DATA {
  EFI_IPv4_ADDRESS SourceAddress;
  uint16_t SourcePort;
  EFI_IPv4_ADDRESS DestinationAddress;
  uint16_t DestinationPort;
};
static_assert(sizeof(EFI_UDP4_SESSION_DATA) == 12);

struct EFI_UDP4_FRAGMENT_DATA {
  uint32_t FragmentLength;
  void* FragmentBuffer;
};
static_assert(sizeof(EFI_UDP4_FRAGMENT_DATA) == 16);

struct EFI_UDP4_RECEIVE_DATA {
  EFI_TIME TimeStamp;
  EFI_EVENT RecycleSignal;
  EFI_UDP4_SESSION_DATA UdpSession;
  uint32_t DataLength;
  uint32_t FragmentCount;
  EFI_UDP4_FRAGMENT_DATA FragmentTable[1];
};
static_assert(sizeof(EFI_UDP4_RECEIVE_DATA) == 64);

// Without session data the datagram goes to the child's remote address and port.
struct EFI_UDP4_TRANSMIT_DATA {
  EFI_UDP4_SESSION_DATA* UdpSessionData;
  EFI_IPv4_ADDRESS* GatewayAddress;
  uint32_t DataLength;
  uint32_t FragmentCount;
  EFI_UDP4_FRAGMENT_DATA FragmentTable[1];
};
static_assert(sizeof(EFI_UDP4_TRANSMIT_DATA) == 40);

struct EFI_UDP4_COMPLETION_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  union {
    EFI_UDP4_RECEIVE_DATA* RxData;
    EFI_UDP4_TRANSMIT_DATA* TxData;
  } Packet;
};
static_assert(sizeof(EFI_UDP4_COMPLETION_TOKEN) == 24);

struct EFI_UDP4_PROTOCOL {
  static constexpr EFI_GUID kGuid = "3AD9DF29-4501-478D-B1F8-7F7FE70E50F3"_guid;
  static constexpr EFI_GUID kServiceBindingGuid = "83F01464-99BD-45E5-B383-AF6305D8E9E6"_guid;

  EFI_STATUS (*GetModeData)(EFI_UDP4_PROTOCOL* self, EFI_UDP4_CONFIG_DATA* configuration, EFI_IP4_MODE_DATA* ip_mode,
                            EFI_MANAGED_NETWORK_CONFIG_DATA* network_configuration,
                            EFI_SIMPLE_NETWORK_MODE* network_mode);
  EFI_STATUS (*Configure)(EFI_UDP4_PROTOCOL* self, const EFI_UDP4_CONFIG_DATA* configuration);
  EFI_STATUS (*Groups)(EFI_UDP4_PROTOCOL* self, BOOLEAN join, const EFI_IPv4_ADDRESS* group);
  EFI_STATUS (*Routes)(EFI_UDP4_PROTOCOL* self, BOOLEAN delete_route, const EFI_IPv4_ADDRESS* subnet,
                       const EFI_IPv4_ADDRESS* mask, const EFI_IPv4_ADDRESS* gateway);
  EFI_STATUS (*Transmit)(EFI_UDP4_PROTOCOL* self, EFI_UDP4_COMPLETION_TOKEN* token);
  EFI_STATUS (*Receive)(EFI_UDP4_PROTOCOL* self, EFI_UDP4_COMPLETION_TOKEN* token);
  EFI_STATUS (*Cancel)(EFI_UDP4_PROTOCOL* self, EFI_UDP4_COMPLETION_TOKEN* token);
  EFI_STATUS (*Poll)(EFI_UDP4_PROTOCOL* self);
};
static_assert(sizeof(EFI_UDP4_PROTOCOL) == 64);
