// The machine's one PCI root bridge, with everything that was found behind it.
#pragma once

#include "base/device_path/device_path.h"
#include "base/services/adapter.h"
#include "firmware_core/devices/pci/enumeration.h"
#include "uefi/industry/acpi.h"
#include "uefi/protocol/pci_root_bridge_io.h"

namespace lumvo::firmware_core::devices::pci {

class RootBridge : public Implements<RootBridge, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "PCIR"_signature;

  RootBridge(EFI_HANDLE parent, const Windows& windows, bool has_extended_space, Hierarchy hierarchy);

  // On a new handle, for the life of the machine.
  Result<void> Install();

  DevicePathView Path() const { return path_; }
  const Hierarchy& GetHierarchy() const { return hierarchy_; }

  // Of any function, by the standard's form of address.
  Result<void> ReadConfiguration(EFI_CPU_IO_PROTOCOL_WIDTH width, uint64_t address, size_t count, void* buffer) const;
  Result<void> WriteConfiguration(EFI_CPU_IO_PROTOCOL_WIDTH width, uint64_t address, size_t count,
                                  const void* buffer) const;

 private:
  Result<void> Map(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION operation, void* host_address, size_t& size,
                   EFI_PHYSICAL_ADDRESS& device_address, void*& mapping);
  Result<void> Configuration(void*& resources);

  bool has_extended_space_;
  Hierarchy hierarchy_;
  DevicePath path_;
  // The buses, each window and the end tag.
  std::array<uint8_t,
             (1 + kSpaces.size()) * sizeof(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR) + sizeof(EFI_ACPI_END_TAG_DESCRIPTOR)>
      resources_;
};

// How the PCI protocols describe a range.
EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR DescribeRange(Space space, Range range);

}  // namespace lumvo::firmware_core::devices::pci
