// A root bridge over functions whose configuration spaces a test writes, with ports and memory that remember writes.
#pragma once

#include <array>
#include <map>
#include <vector>

#include "base/services/protocol.h"
#include "uefi/protocol/pci_root_bridge_io.h"

namespace lumvo::tests {

// A function's configuration space, built field by field.
struct FunctionSpace {
  std::array<uint8_t, 0x1000> bytes{};

  FunctionSpace(uint16_t vendor, uint16_t device, uint32_t class_code, uint8_t header_type = 0);

  FunctionSpace& Set8(size_t offset, uint8_t value);
  FunctionSpace& Set16(size_t offset, uint16_t value);
  FunctionSpace& Set32(size_t offset, uint32_t value);

  // A capability at the offset, linked to the next one (0 for none); sets the status bit and, if first, the pointer.
  FunctionSpace& Capability(uint8_t offset, uint8_t id, uint8_t next);
  FunctionSpace& ExtendedCapability(uint16_t offset, uint16_t id, uint16_t next, uint8_t version = 1);
};

// One at a time; installed for its life.
class FakeRootBridge {
 public:
  // Decodes the buses from 0 to the last, ports 0-0xFFFF and memory at 0x80000000-0x8FFFFFFF.
  explicit FakeRootBridge(uint8_t last_bus = 1, uint32_t segment = 0, bool has_extended_space = true);
  ~FakeRootBridge();

  void Add(uint8_t bus, uint8_t device, uint8_t function, const FunctionSpace& space);
  FunctionSpace& At(uint8_t bus, uint8_t device, uint8_t function);

  std::map<uint64_t, uint8_t> ports;
  std::map<uint64_t, uint8_t> memory;

 private:
  static FakeRootBridge* current_;

  static EFI_STATUS ReadConfiguration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width,
                                      uint64_t address, size_t count, void* buffer);
  static EFI_STATUS WriteConfiguration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width,
                                       uint64_t address, size_t count, const void* buffer);
  static EFI_STATUS Configuration(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL*, void** resources);

  // Null for an address that is no register of a present function, or an access that runs past the space.
  uint8_t* Locate(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width, uint64_t address, size_t count, bool& absent);

  bool has_extended_space_;
  std::map<uint32_t, FunctionSpace> functions_;
  std::vector<uint8_t> resources_;
  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL protocol_{};
  InstalledProtocols installed_;
};

}  // namespace lumvo::tests
