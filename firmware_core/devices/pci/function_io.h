// The PCI I/O protocol of one function.
#pragma once

#include "firmware_core/devices/cpu_io/address_space.h"
#include "firmware_core/devices/pci/root_bridge.h"
#include "uefi/protocol/pci_io.h"

namespace lumvo::firmware_core::devices::pci {

// Presents one PCI function as an EFI_PCI_IO_PROTOCOL. The protocol's entries lead to the private
// methods, which find BARs and forbidden decoding through the root bridge and name the device
// through the function. The only state of its own is whether the device may be given addresses
// above 4 GiB, which Attributes sets and Map reads.
class FunctionIo : public Implements<FunctionIo, EFI_PCI_IO_PROTOCOL> {
 public:
  static constexpr uint64_t kSignature = "PCIO"_signature;

  FunctionIo(const RootBridge& root, const Function& function);

 private:
  using Width = EFI_PCI_IO_PROTOCOL_WIDTH;

  Result<cpu_io::Accesses> CheckAccesses(bool is_io, Width width, uint8_t bar, uint64_t offset, size_t count) const;
  template <bool kIsIo>
  Result<void> ReadBar(Width width, uint8_t bar, uint64_t offset, size_t count, void* buffer) const;
  template <bool kIsIo>
  Result<void> WriteBar(Width width, uint8_t bar, uint64_t offset, size_t count, const void* buffer) const;
  Result<void> ReadConfiguration(Width width, uint32_t offset, size_t count, void* buffer) const;
  Result<void> WriteConfiguration(Width width, uint32_t offset, size_t count, const void* buffer) const;
  Result<void> Map(EFI_PCI_IO_PROTOCOL_OPERATION operation, void* host_address, size_t& size,
                   EFI_PHYSICAL_ADDRESS& device_address, void*& mapping) const;
  Result<void> GetLocation(size_t& segment, size_t& bus, size_t& device, size_t& function) const;
  Result<void> Attributes(EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION operation, uint64_t attributes, uint64_t* result);
  Result<void> GetBarAttributes(uint8_t bar, uint64_t* supported, void** resources) const;

  uint64_t CurrentAttributes() const;
  Result<void> SetAttributes(uint64_t attributes);

  // Both are references, so the root bridge and the function must stay in place for as long as
  // this object exists.
  const RootBridge& root_;
  const Function& function_;
  // Until a driver enables the dual address cycle, Map uses the 32-bit operations, which copy
  // buffers that end above 4 GiB and refuse common buffers there.
  bool reaches_high_memory_ = false;
};

}  // namespace lumvo::firmware_core::devices::pci
