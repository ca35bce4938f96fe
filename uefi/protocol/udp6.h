// UDP over IPv6: each child of the service sends and receives datagrams for one port of one station address.
#pragma once

#include "uefi/protocol/ip6.h"

struct EFI_UDP6_CONFIG_DATA {
  BOOLEAN AcceptPromiscuous;
  BOOLEAN AcceptAnyPort;
  BOOLEAN AllowDuplicatePort;
  uint8_t TrafficClass;
  uint8_t HopLimit;
  uint32_t ReceiveTimeout;          // In microseconds; 0 keeps a received datagram until it is taken.
  uint32_t TransmitTimeout;         // In microseconds; 0 waits as long as sending takes.
  EFI_IPv6_ADDRESS StationAddress;  // :: leaves the source of each datagram to the IPv6 layer.
  uint16_t StationPort;             // 0 takes a free one.
  EFI_IPv6_ADDRESS RemoteAddress;
  uint16_t RemotePort;
};
static_assert(sizeof(EFI_UDP6_CONFIG_DATA) == 52);

struct EFI_UDP6_SESSION_DATA {
  EFI_IPv6_ADDRESS SourceAddress;
  uint16_t SourcePort;
  EFI_IPv6_ADDRESS DestinationAddress;
  uint16_t DestinationPort;
};
static_assert(sizeof(EFI_UDP6_SESSION_DATA) == 36);

struct EFI_UDP6_FRAGMENT_DATA {
  uint32_t FragmentLength;
  void* FragmentBuffer;
};
static_assert(sizeof(EFI_UDP6_FRAGMENT_DATA) == 16);

struct EFI_UDP6_RECEIVE_DATA {
  EFI_TIME TimeStamp;
  EFI_EVENT RecycleSignal;
  EFI_UDP6_SESSION_DATA UdpSession;
  uint32_t DataLength;
  uint32_t FragmentCount;
  EFI_UDP6_FRAGMENT_DATA FragmentTable[1];
};
static_assert(sizeof(EFI_UDP6_RECEIVE_DATA) == 88);

// Without session data the datagram goes to the child's remote address and port.
struct EFI_UDP6_TRANSMIT_DATA {
  EFI_UDP6_SESSION_DATA* UdpSessionData;
  uint32_t DataLength;
  uint32_t FragmentCount;
  EFI_UDP6_FRAGMENT_DATA FragmentTable[1];
};
static_assert(sizeof(EFI_UDP6_TRANSMIT_DATA) == 32);

struct EFI_UDP6_COMPLETION_TOKEN {
  EFI_EVENT Event;
  EFI_STATUS Status;
  union {
    EFI_UDP6_RECEIVE_DATA* RxData;
    EFI_UDP6_TRANSMIT_DATA* TxData;
  } Packet;
};
static_assert(sizeof(EFI_UDP6_COMPLETION_TOKEN) == 24);

struct EFI_UDP6_PROTOCOL {
  static constexpr EFI_GUID kGuid = "4F948815-B4B9-43CB-8A33-90E060B34955"_guid;
  static constexpr EFI_GUID kServiceBindingGuid = "66ED4721-3C98-4D3E-81E3-D03DD39A7254"_guid;

  EFI_STATUS (*GetModeData)(EFI_UDP6_PROTOCOL* self, EFI_UDP6_CONFIG_DATA* configuration, EFI_IP6_MODE_DATA* ip_mode,
                            EFI_MANAGED_NETWORK_CONFIG_DATA* network_configuration,
                            EFI_SIMPLE_NETWORK_MODE* network_mode);
  EFI_STATUS (*Configure)(EFI_UDP6_PROTOCOL* self, const EFI_UDP6_CONFIG_DATA* configuration);
  EFI_STATUS (*Groups)(EFI_UDP6_PROTOCOL* self, BOOLEAN join, const EFI_IPv6_ADDRESS* group);
  EFI_STATUS (*Transmit)(EFI_UDP6_PROTOCOL* self, EFI_UDP6_COMPLETION_TOKEN* token);
  EFI_STATUS (*Receive)(EFI_UDP6_PROTOCOL* self, EFI_UDP6_COMPLETION_TOKEN* token);
  EFI_STATUS (*Cancel)(EFI_UDP6_PROTOCOL* self, EFI_UDP6_COMPLETION_TOKEN* token);
  EFI_STATUS (*Poll)(EFI_UDP6_PROTOCOL* self);
};
static_assert(sizeof(EFI_UDP6_PROTOCOL) == 56);
