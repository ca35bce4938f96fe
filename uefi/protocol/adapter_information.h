// Adapter Information: blocks of facts about an adapter, each kind named by a GUID.
#pragma once

#include "uefi/types.h"

struct EFI_ADAPTER_INFO_MEDIA_STATE {
  static constexpr EFI_GUID kGuid = "D7C74207-A831-4A26-B1F5-D193065CE8B6"_guid;

  EFI_STATUS MediaState;
};

struct EFI_ADAPTER_INFO_NETWORK_BOOT {
  static constexpr EFI_GUID kGuid = "1FBD2960-4130-41E5-94AC-D2CF037FB37C"_guid;

  // The standard spells the first three "Capablity".
  BOOLEAN iScsiIpv4BootCapablity;
  BOOLEAN iScsiIpv6BootCapablity;
  BOOLEAN FCoeBootCapablity;
  BOOLEAN OffloadCapability;
  BOOLEAN iScsiMpioCapability;
  BOOLEAN iScsiIpv4Boot;
  BOOLEAN iScsiIpv6Boot;
  BOOLEAN FCoeBoot;
};
static_assert(sizeof(EFI_ADAPTER_INFO_NETWORK_BOOT) == 8);

struct EFI_ADAPTER_INFO_SAN_MAC_ADDRESS {
  static constexpr EFI_GUID kGuid = "114DA5EF-2CF1-4E12-9BBB-C470B55205D9"_guid;

  EFI_MAC_ADDRESS SanMacAddress;
};

struct EFI_ADAPTER_INFO_UNDI_IPV6_SUPPORT {
  static constexpr EFI_GUID kGuid = "4BD56BE3-4975-4D8A-A0AD-C491204B5D4D"_guid;

  BOOLEAN Ipv6Support;
};

struct EFI_ADAPTER_INFORMATION_PROTOCOL {
  static constexpr EFI_GUID kGuid = "E5DD1403-D622-C24E-8488-C71B17F5E802"_guid;

  EFI_STATUS (*GetInformation)(EFI_ADAPTER_INFORMATION_PROTOCOL* self, const EFI_GUID* type, void** block,
                               size_t* block_size);
  EFI_STATUS (*SetInformation)(EFI_ADAPTER_INFORMATION_PROTOCOL* self, const EFI_GUID* type, const void* block,
                               size_t block_size);
  EFI_STATUS (*GetSupportedTypes)(EFI_ADAPTER_INFORMATION_PROTOCOL* self, EFI_GUID** types, size_t* count);
};
static_assert(sizeof(EFI_ADAPTER_INFORMATION_PROTOCOL) == 24);
