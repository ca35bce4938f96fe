// Memory for bus masters. Devices see the processor's addresses, so only one that cannot reach above 4 GiB needs help.
#pragma once

#include "base/image/image.h"
#include "base/memory/bytes.h"
#include "uefi/protocol/pci_root_bridge_io.h"

namespace lumvo::firmware_core::devices::pci {

Result<void> MapForDevice(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION operation, void* host_address, size_t size,
                          EFI_PHYSICAL_ADDRESS& device_address, void*& mapping);
Result<void> UnmapFromDevice(void* mapping);

Result<void> AllocateForDevice(EFI_MEMORY_TYPE type, size_t pages, void*& host_address, uint64_t attributes);

// These members are the same in the root bridge's protocol and a function's.
template <class Protocol>
Result<void> Unmap(Protocol& /*self*/, void* mapping) {
  return UnmapFromDevice(mapping);
}

template <class Protocol>
Result<void> AllocateBuffer(Protocol& /*self*/, EFI_ALLOCATE_TYPE /*unused*/, EFI_MEMORY_TYPE type, size_t pages,
                            void*& host_address, uint64_t attributes) {
  return AllocateForDevice(type, pages, host_address, attributes);
}

template <class Protocol>
Result<void> FreeBuffer(Protocol& /*self*/, size_t pages, void* host_address) {
  return BootServices().FreePages(AddressOf(host_address), pages);
}

}  // namespace lumvo::firmware_core::devices::pci
