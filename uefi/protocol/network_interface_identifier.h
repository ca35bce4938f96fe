// Network Interface Identifier: what a card's UNDI says of itself, at revision 3.1 with whether it carries IPv6.
#pragma once

#include "uefi/types.h"

struct EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL {
  static constexpr EFI_GUID kGuid31 = "1ACED566-76ED-4218-BC81-767F1F977A89"_guid;

  uint64_t Revision;
  uint64_t Id;
  uint64_t ImageAddr;
  uint32_t ImageSize;
  char StringId[4];
  uint8_t Type;
  uint8_t MajorVer;
  uint8_t MinorVer;
  BOOLEAN Ipv6Supported;
  uint16_t IfNum;
};
static_assert(offsetof(EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL, Ipv6Supported) == 35);
static_assert(sizeof(EFI_NETWORK_INTERFACE_IDENTIFIER_PROTOCOL) == 40);
