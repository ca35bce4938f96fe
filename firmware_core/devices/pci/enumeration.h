// Finds the PCI functions, numbers the buses behind bridges and programs everyone's addresses.
#pragma once

#include "base/containers/vector.h"
#include "base/machine/pci_config.h"
#include "firmware_core/devices/pci/layout.h"

namespace lumvo::firmware_core::devices::pci {

struct Function {
  uint8_t bus;
  uint8_t device;
  uint8_t function;
  std::optional<uint8_t> secondary;  // For a bridge that got a bus.

  uint32_t Register(uint32_t offset) const { return PciAddress(bus, device, function, offset); }
  bool Owns(const Resource& resource) const {
    return resource.bus == bus && resource.device == device && resource.function == function;
  }
};

struct Hierarchy {
  // The bridge in front of a function; null on the root bus.
  const Function* BridgeOf(const Function& function) const;

  // Null when the BAR is not there or has no address.
  const Resource* BarOf(const Function& function, uint8_t index) const;

  // The bits of the command register that must stay clear, because a BAR of that kind found no room.
  uint16_t ForbiddenDecoding(const Function& function) const;

  Vector<Function> functions;  // Each bridge before what is behind it.
  Vector<Resource> resources;
};

// Afterwards the bridges forward, and BARs above 4 GiB are decoded: QEMU's ACPI tables make room there only for what
// is. The rest is left to each function's driver, since every change of what is decoded costs the host a millisecond.
Result<Hierarchy> Enumerate(const Windows& root);

}  // namespace lumvo::firmware_core::devices::pci
