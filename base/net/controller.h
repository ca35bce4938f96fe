// What the network images learn of the controller they manage: its MAC address, its VLAN, and the name made of both.
#pragma once

#include "base/text/string.h"

namespace lumvo::inline base {

struct MacAddress {
  Bytes View() const { return Bytes(address.Addr).first(size); }

  EFI_MAC_ADDRESS address;
  uint32_t size;
};

// The interface's current address: from Simple Network on the controller or on the handle its path leads to, else from
// a Managed Network child made for the question and removed again.
Result<MacAddress> GetMacAddressOfController(EFI_HANDLE controller);

// The id of the VLAN node in the controller's path; 0 when there is none.
uint16_t GetVlanIdOfController(EFI_HANDLE controller);

// The controller's MAC address as FormatMacText writes it, with its VLAN.
Result<String> FormatMacText(EFI_HANDLE controller);

}  // namespace lumvo::inline base
