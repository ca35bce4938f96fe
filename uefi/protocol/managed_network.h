// Managed Network: shares one interface among several children, each with its own filter of frames.
#pragma once

#include "uefi/protocol/simple_network.h"

struct EFI_MANAGED_NETWORK_CONFIG_DATA {
  uint32_t ReceivedQueueTimeoutValue;
  uint32_t TransmitQueueTimeoutValue;
  uint16_t ProtocolTypeFilter;
  BOOLEAN EnableUnicastReceive;
  BOOLEAN EnableMulticastReceive;
  BOOLEAN EnableBroadcastReceive;
  BOOLEAN EnablePromiscuousReceive;
  BOOLEAN FlushQueuesOnReset;
  BOOLEAN EnableReceiveTimestamps;
  BOOLEAN DisableBackgroundPolling;
};
static_assert(sizeof(EFI_MANAGED_NETWORK_CONFIG_DATA) == 20);

struct EFI_MANAGED_NETWORK_COMPLETION_TOKEN;

struct EFI_MANAGED_NETWORK_PROTOCOL {
  static constexpr EFI_GUID kGuid = "7AB33A91-ACE5-4326-B572-E7EE33D39F16"_guid;
  static constexpr EFI_GUID kServiceBindingGuid = "F36FF770-A7E1-42CF-9ED2-56F0F271F44C"_guid;

  EFI_STATUS (*GetModeData)(EFI_MANAGED_NETWORK_PROTOCOL* self, EFI_MANAGED_NETWORK_CONFIG_DATA* configuration,
                            EFI_SIMPLE_NETWORK_MODE* mode);
  EFI_STATUS (*Configure)(EFI_MANAGED_NETWORK_PROTOCOL* self, const EFI_MANAGED_NETWORK_CONFIG_DATA* configuration);
  EFI_STATUS (*McastIpToMac)(EFI_MANAGED_NETWORK_PROTOCOL* self, BOOLEAN ipv6, const EFI_IP_ADDRESS* ip,
                             EFI_MAC_ADDRESS* mac);
  EFI_STATUS (*Groups)(EFI_MANAGED_NETWORK_PROTOCOL* self, BOOLEAN join, const EFI_MAC_ADDRESS* mac);
  EFI_STATUS (*Transmit)(EFI_MANAGED_NETWORK_PROTOCOL* self, EFI_MANAGED_NETWORK_COMPLETION_TOKEN* token);
  EFI_STATUS (*Receive)(EFI_MANAGED_NETWORK_PROTOCOL* self, EFI_MANAGED_NETWORK_COMPLETION_TOKEN* token);
  EFI_STATUS (*Cancel)(EFI_MANAGED_NETWORK_PROTOCOL* self, EFI_MANAGED_NETWORK_COMPLETION_TOKEN* token);
  EFI_STATUS (*Poll)(EFI_MANAGED_NETWORK_PROTOCOL* self);
};
static_assert(sizeof(EFI_MANAGED_NETWORK_PROTOCOL) == 64);
