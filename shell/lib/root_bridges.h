// The PCI root bridges, with the bus, memory and port ranges that each decodes.
#pragma once

#include "base/containers/vector.h"
#include "uefi/industry/acpi.h"
#include "uefi/protocol/pci_root_bridge_io.h"

namespace lumvo::shell::inline lib {

struct RootBridgeConfiguration {
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* io = nullptr;
  // Empty when the bridge does not describe itself, which is taken to mean that it decodes everything.
  Vector<EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR> ranges;

  // Whether a range of the type (ACPI_ADDRESS_SPACE_TYPE_*) holds the value. Without ranges, buses 0-255 are there.
  bool Decodes(uint8_t type, uint64_t value) const;

  // With nothing described, the whole bus range.
  Result<Vector<EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR>> BusRanges() const;
};

// The protocol on the handle, with the descriptors of its Configuration.
Result<RootBridgeConfiguration> GetRootBridgeConfiguration(EFI_HANDLE handle);

}  // namespace lumvo::shell::inline lib
