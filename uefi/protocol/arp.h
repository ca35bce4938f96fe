// Address resolution: maps the protocol addresses of neighbours to their hardware addresses, one cache per interface.
#pragma once

#include "uefi/types.h"

struct EFI_ARP_CONFIG_DATA {
  uint16_t SwAddressType;
  uint8_t SwAddressLength;
  void* StationAddress;
  // In units of 100 ns; zero asks for the service's default.
  uint32_t EntryTimeOut;
  uint32_t RetryCount;
  uint32_t RetryTimeOut;
};
static_assert(sizeof(EFI_ARP_CONFIG_DATA) == 32);

// One entry of Find's answer; the two addresses follow it, hardware first.
struct EFI_ARP_FIND_DATA {
  uint32_t Size;
  BOOLEAN DenyFlag;
  BOOLEAN StaticFlag;
  uint16_t HwAddressType;
  uint16_t SwAddressType;
  uint8_t HwAddressLength;
  uint8_t SwAddressLength;
};
static_assert(sizeof(EFI_ARP_FIND_DATA) == 12);

struct EFI_ARP_PROTOCOL {
  static constexpr EFI_GUID kGuid = "F4B427BB-BA21-4F16-BC4E-43E416AB619C"_guid;
  static constexpr EFI_GUID kServiceBindingGuid = "F44C00EE-1F2C-4A00-AA09-1C9F3E0800A3"_guid;

  EFI_STATUS (*Configure)(EFI_ARP_PROTOCOL* self, const EFI_ARP_CONFIG_DATA* configuration);
  EFI_STATUS (*Add)(EFI_ARP_PROTOCOL* self, BOOLEAN deny, void* target_sw_address, void* target_hw_address,
                    uint32_t timeout, BOOLEAN overwrite);
  EFI_STATUS (*Find)(EFI_ARP_PROTOCOL* self, BOOLEAN by_sw_address, void* address, uint32_t* entry_length,
                     uint32_t* entry_count, EFI_ARP_FIND_DATA** entries, BOOLEAN refresh);
  EFI_STATUS (*Delete)(EFI_ARP_PROTOCOL* self, BOOLEAN by_sw_address, void* address);
  EFI_STATUS (*Flush)(EFI_ARP_PROTOCOL* self);
  EFI_STATUS (*Request)(EFI_ARP_PROTOCOL* self, void* target_sw_address, EFI_EVENT resolved, void* target_hw_address);
  EFI_STATUS (*Cancel)(EFI_ARP_PROTOCOL* self, void* target_sw_address, EFI_EVENT resolved);
};
static_assert(sizeof(EFI_ARP_PROTOCOL) == 56);
