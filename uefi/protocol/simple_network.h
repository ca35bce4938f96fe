// Simple Network: sends and receives whole frames on one network interface, and keeps its state in a mode record.
#pragma once

#include "uefi/types.h"

union EFI_IP_ADDRESS {
  uint32_t Addr[4];
  EFI_IPv4_ADDRESS v4;
  EFI_IPv6_ADDRESS v6;
};
static_assert(sizeof(EFI_IP_ADDRESS) == 16);

inline constexpr size_t MAX_MCAST_FILTER_CNT = 16;

inline constexpr uint32_t EFI_SIMPLE_NETWORK_RECEIVE_UNICAST = 0x01;
inline constexpr uint32_t EFI_SIMPLE_NETWORK_RECEIVE_MULTICAST = 0x02;
inline constexpr uint32_t EFI_SIMPLE_NETWORK_RECEIVE_BROADCAST = 0x04;
inline constexpr uint32_t EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS = 0x08;
inline constexpr uint32_t EFI_SIMPLE_NETWORK_RECEIVE_PROMISCUOUS_MULTICAST = 0x10;

inline constexpr uint32_t EFI_SIMPLE_NETWORK_RECEIVE_INTERRUPT = 0x01;
inline constexpr uint32_t EFI_SIMPLE_NETWORK_TRANSMIT_INTERRUPT = 0x02;
inline constexpr uint32_t EFI_SIMPLE_NETWORK_COMMAND_INTERRUPT = 0x04;
inline constexpr uint32_t EFI_SIMPLE_NETWORK_SOFTWARE_INTERRUPT = 0x08;

inline constexpr uint64_t EFI_SIMPLE_NETWORK_PROTOCOL_REVISION = 0x00010000;

enum EFI_SIMPLE_NETWORK_STATE : uint32_t {
  EfiSimpleNetworkStopped,
  EfiSimpleNetworkStarted,
  EfiSimpleNetworkInitialized,
};

struct EFI_SIMPLE_NETWORK_MODE {
  EFI_SIMPLE_NETWORK_STATE State;
  uint32_t HwAddressSize;
  uint32_t MediaHeaderSize;
  uint32_t MaxPacketSize;
  uint32_t NvRamSize;
  uint32_t NvRamAccessSize;
  uint32_t ReceiveFilterMask;
  uint32_t ReceiveFilterSetting;
  uint32_t MaxMCastFilterCount;
  uint32_t MCastFilterCount;
  EFI_MAC_ADDRESS MCastFilter[MAX_MCAST_FILTER_CNT];
  EFI_MAC_ADDRESS CurrentAddress;
  EFI_MAC_ADDRESS BroadcastAddress;
  EFI_MAC_ADDRESS PermanentAddress;
  uint8_t IfType;
  BOOLEAN MacAddressChangeable;
  BOOLEAN MultipleTxSupported;
  BOOLEAN MediaPresentSupported;
  BOOLEAN MediaPresent;
};
static_assert(sizeof(EFI_SIMPLE_NETWORK_MODE) == 656);

struct EFI_NETWORK_STATISTICS;

struct EFI_SIMPLE_NETWORK_PROTOCOL {
  static constexpr EFI_GUID kGuid = "A19832B9-AC25-11D3-9A2D-0090273FC14D"_guid;

  uint64_t Revision;
  EFI_STATUS (*Start)(EFI_SIMPLE_NETWORK_PROTOCOL* self);
  EFI_STATUS (*Stop)(EFI_SIMPLE_NETWORK_PROTOCOL* self);
  EFI_STATUS (*Initialize)(EFI_SIMPLE_NETWORK_PROTOCOL* self, size_t extra_receive_buffer_size,
                           size_t extra_transmit_buffer_size);
  EFI_STATUS (*Reset)(EFI_SIMPLE_NETWORK_PROTOCOL* self, BOOLEAN extended_verification);
  EFI_STATUS (*Shutdown)(EFI_SIMPLE_NETWORK_PROTOCOL* self);
  EFI_STATUS (*ReceiveFilters)(EFI_SIMPLE_NETWORK_PROTOCOL* self, uint32_t enable, uint32_t disable,
                               BOOLEAN reset_multicast_filter, size_t multicast_filter_count,
                               const EFI_MAC_ADDRESS* multicast_filter);
  EFI_STATUS (*StationAddress)(EFI_SIMPLE_NETWORK_PROTOCOL* self, BOOLEAN reset, const EFI_MAC_ADDRESS* address);
  EFI_STATUS (*Statistics)(EFI_SIMPLE_NETWORK_PROTOCOL* self, BOOLEAN reset, size_t* statistics_size,
                           EFI_NETWORK_STATISTICS* statistics);
  EFI_STATUS (*MCastIpToMac)(EFI_SIMPLE_NETWORK_PROTOCOL* self, BOOLEAN ipv6, const EFI_IP_ADDRESS* ip,
                             EFI_MAC_ADDRESS* mac);
  EFI_STATUS (*NvData)(EFI_SIMPLE_NETWORK_PROTOCOL* self, BOOLEAN read_write, size_t offset, size_t buffer_size,
                       void* buffer);
  EFI_STATUS (*GetStatus)(EFI_SIMPLE_NETWORK_PROTOCOL* self, uint32_t* interrupt_status, void** transmit_buffer);
  EFI_STATUS (*Transmit)(EFI_SIMPLE_NETWORK_PROTOCOL* self, size_t header_size, size_t buffer_size, void* buffer,
                         const EFI_MAC_ADDRESS* source, const EFI_MAC_ADDRESS* destination, const uint16_t* protocol);
  EFI_STATUS (*Receive)(EFI_SIMPLE_NETWORK_PROTOCOL* self, size_t* header_size, size_t* buffer_size, void* buffer,
                        EFI_MAC_ADDRESS* source, EFI_MAC_ADDRESS* destination, uint16_t* protocol);
  EFI_EVENT WaitForPacket;
  EFI_SIMPLE_NETWORK_MODE* Mode;
};
static_assert(sizeof(EFI_SIMPLE_NETWORK_PROTOCOL) == 128);
