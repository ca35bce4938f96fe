// TCP over IPv6: each child of the service is one connection, opened actively to a remote station. The options,
// tokens and data records are those of TCP over IPv4.
#pragma once

#include "uefi/protocol/ip6.h"
#include "uefi/protocol/tcp4.h"

struct EFI_TCP6_ACCESS_POINT {
  EFI_IPv6_ADDRESS StationAddress;  // :: lets the IPv6 layer choose the source.
  uint16_t StationPort;             // 0 takes a free one.
  EFI_IPv6_ADDRESS RemoteAddress;
  uint16_t RemotePort;
  BOOLEAN ActiveFlag;
};
static_assert(sizeof(EFI_TCP6_ACCESS_POINT) == 38);

using EFI_TCP6_OPTION = EFI_TCP4_OPTION;

struct EFI_TCP6_CONFIG_DATA {
  uint8_t TrafficClass;
  uint8_t HopLimit;
  EFI_TCP6_ACCESS_POINT AccessPoint;
  EFI_TCP6_OPTION* ControlOption;
};
static_assert(sizeof(EFI_TCP6_CONFIG_DATA) == 48);

enum EFI_TCP6_CONNECTION_STATE : uint32_t {
  Tcp6StateClosed,
  Tcp6StateListen,
  Tcp6StateSynSent,
  Tcp6StateSynReceived,
  Tcp6StateEstablished,
  Tcp6StateFinWait1,
  Tcp6StateFinWait2,
  Tcp6StateClosing,
  Tcp6StateTimeWait,
  Tcp6StateCloseWait,
  Tcp6StateLastAck,
};

using EFI_TCP6_COMPLETION_TOKEN = EFI_TCP4_COMPLETION_TOKEN;
using EFI_TCP6_CONNECTION_TOKEN = EFI_TCP4_CONNECTION_TOKEN;
using EFI_TCP6_LISTEN_TOKEN = EFI_TCP4_LISTEN_TOKEN;
using EFI_TCP6_FRAGMENT_DATA = EFI_TCP4_FRAGMENT_DATA;
using EFI_TCP6_RECEIVE_DATA = EFI_TCP4_RECEIVE_DATA;
using EFI_TCP6_TRANSMIT_DATA = EFI_TCP4_TRANSMIT_DATA;
using EFI_TCP6_IO_TOKEN = EFI_TCP4_IO_TOKEN;
using EFI_TCP6_CLOSE_TOKEN = EFI_TCP4_CLOSE_TOKEN;

struct EFI_TCP6_PROTOCOL {
  static constexpr EFI_GUID kGuid = "46E44855-BD60-4AB7-AB0D-A679B9447D77"_guid;
  static constexpr EFI_GUID kServiceBindingGuid = "EC20EB79-6C1A-4664-9A0D-D2E4CC16D664"_guid;

  EFI_STATUS (*GetModeData)(EFI_TCP6_PROTOCOL* self, EFI_TCP6_CONNECTION_STATE* state,
                            EFI_TCP6_CONFIG_DATA* configuration, EFI_IP6_MODE_DATA* ip_mode,
                            EFI_MANAGED_NETWORK_CONFIG_DATA* network_configuration,
                            EFI_SIMPLE_NETWORK_MODE* network_mode);
  EFI_STATUS (*Configure)(EFI_TCP6_PROTOCOL* self, const EFI_TCP6_CONFIG_DATA* configuration);
  EFI_STATUS (*Connect)(EFI_TCP6_PROTOCOL* self, EFI_TCP6_CONNECTION_TOKEN* token);
  EFI_STATUS (*Accept)(EFI_TCP6_PROTOCOL* self, EFI_TCP6_LISTEN_TOKEN* token);
  EFI_STATUS (*Transmit)(EFI_TCP6_PROTOCOL* self, EFI_TCP6_IO_TOKEN* token);
  EFI_STATUS (*Receive)(EFI_TCP6_PROTOCOL* self, EFI_TCP6_IO_TOKEN* token);
  EFI_STATUS (*Close)(EFI_TCP6_PROTOCOL* self, EFI_TCP6_CLOSE_TOKEN* token);
  EFI_STATUS (*Cancel)(EFI_TCP6_PROTOCOL* self, EFI_TCP6_COMPLETION_TOKEN* token);
  EFI_STATUS (*Poll)(EFI_TCP6_PROTOCOL* self);
};
static_assert(sizeof(EFI_TCP6_PROTOCOL) == 72);
