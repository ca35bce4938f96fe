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

// A child made or removed through the service binding of that GUID on the controller: the open's failure
// (EFI_UNSUPPORTED without the binding), else the binding's answer. A null child handle asks for a new one.
Result<EFI_HANDLE> CreateChildViaServiceBinding(EFI_HANDLE controller, const EFI_GUID& binding,
                                                EFI_HANDLE child = nullptr);
Result<void> DestroyChildViaServiceBinding(EFI_HANDLE controller, const EFI_GUID& binding, EFI_HANDLE child);

// The controller whose driver opened the protocol on a child: the first opening by driver; null when there is none.
EFI_HANDLE FindControllerOfChild(EFI_HANDLE child, const EFI_GUID& protocol);

// Whether the child is recorded as opening the controller's protocol by child controller; EFI_UNSUPPORTED otherwise.
Result<void> FindChildOpenedByChildController(EFI_HANDLE controller, EFI_HANDLE child, const EFI_GUID& protocol);

}  // namespace lumvo::inline base
