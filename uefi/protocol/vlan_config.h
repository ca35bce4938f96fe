// VLAN configuration: the 802.1Q VLANs that a network controller carries, each a device of its own beside the
// controller's untagged network.
#pragma once

#include "uefi/types.h"

struct EFI_VLAN_FIND_DATA {
  uint16_t VlanId;
  uint8_t Priority;
};
static_assert(sizeof(EFI_VLAN_FIND_DATA) == 4);

struct EFI_VLAN_CONFIG_PROTOCOL {
  static constexpr EFI_GUID kGuid = "9E23D768-D2F3-4366-9FC3-3A7ABA864374"_guid;

  // Adds the VLAN, or gives an existing one the new priority.
  EFI_STATUS (*Set)(EFI_VLAN_CONFIG_PROTOCOL* self, uint16_t vlan_id, uint8_t priority);
  // The VLAN of the id, or all of them for null; the entries are pool memory that the caller frees.
  EFI_STATUS (*Find)(EFI_VLAN_CONFIG_PROTOCOL* self, uint16_t* vlan_id, uint16_t* number_of_vlan,
                     EFI_VLAN_FIND_DATA** entries);
  EFI_STATUS (*Remove)(EFI_VLAN_CONFIG_PROTOCOL* self, uint16_t vlan_id);
};
static_assert(sizeof(EFI_VLAN_CONFIG_PROTOCOL) == 24);
