// Maps buffers for devices, through a copy below 4 GiB where that is needed.
#include "firmware_core/devices/pci/dma.h"

#include "base/containers/list.h"
#include "base/memory/pages.h"
#include "base/memory/pool.h"
#include "base/services/task_priority.h"

namespace lumvo::firmware_core::devices::pci {
namespace {

// Gives a device an address for a buffer: the buffer's own where the device can reach it,
// otherwise that of a copy below 4 GiB. Each copy belongs to a Bounce, which stays in a shared
// list from MapForDevice until UnmapFromDevice finds it there, and copies back what the device
// wrote. The list is changed at TPL_NOTIFY, and its own address serves as the token for direct
// mappings.
struct Bounce : ListNode<> {
  Pages copy;
  MutableBytes copy_back_to;  // Empty when the device only reads.
};

constinit List<Bounce> bounces;

// What stands for every mapping that needs no undoing.
void* DirectMapping() { return &bounces; }

}  // namespace

Result<void> MapForDevice(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION operation, void* host_address, size_t size,
                          EFI_PHYSICAL_ADDRESS& device_address, void*& mapping) {
  if (operation >= EfiPciOperationMaximum || host_address == nullptr) return EFI_INVALID_PARAMETER;
  // The 64-bit operations are the last in the enumeration. A buffer that ends exactly at 4 GiB
  // still passes, as its last byte is at 0xFFFFFFFF.
  if (operation >= EfiPciOperationBusMasterRead64 || size == 0 || AddressOf(host_address) + size <= 4 * kGiB) {
    device_address = AddressOf(host_address);
    mapping = DirectMapping();
    return {};
  }
  // Processor and device use a common buffer at the same time, so a copy cannot stand in for it.
  if (operation == EfiPciOperationBusMasterCommonBuffer) return EFI_UNSUPPORTED;

  Box<Bounce> bounce = TRY(MakeBox<Bounce>());
  bounce->copy = TRY(Pages::Allocate(size, EfiBootServicesData, UINT32_MAX));
  MemoryMove(bounce->copy.View(), BytesAt(host_address, size));  // A device need not write all of a buffer.
  if (operation == EfiPciOperationBusMasterWrite) bounce->copy_back_to = MutableBytesAt(host_address, size);
  device_address = bounce->copy.Address();
  const RaisedTpl exclusive(TPL_NOTIFY);
  bounces.PushBack(*bounce);
  // Release gives up ownership without freeing; UnmapFromDevice adopts the same object again.
  mapping = bounce.Release();
  return {};
}

Result<void> UnmapFromDevice(void* mapping) {
  if (mapping == DirectMapping()) return {};
  const RaisedTpl exclusive(TPL_NOTIFY);
  // The caller's pointer is only compared with the entries' addresses, so an unknown one is
  // refused without being followed.
  const auto bounce =
      Box<Bounce>::Adopt(bounces.FindIf([&](const Bounce& candidate) { return &candidate == mapping; }));
  if (!bounce) return EFI_INVALID_PARAMETER;
  // The copy consists of whole pages and can be longer than the buffer, hence the cut. With an
  // empty target nothing is copied.
  MemoryMove(bounce->copy_back_to, bounce->copy.View().first(bounce->copy_back_to.size()));
  return {};
}

Result<void> AllocateForDevice(EFI_MEMORY_TYPE type, size_t pages, void*& host_address, uint64_t attributes) {
  constexpr uint64_t kKnownAttributes =
      EFI_PCI_ATTRIBUTE_MEMORY_WRITE_COMBINE | EFI_PCI_ATTRIBUTE_MEMORY_CACHED | EFI_PCI_ATTRIBUTE_DUAL_ADDRESS_CYCLE;
  if ((attributes & ~kKnownAttributes) != 0) return EFI_UNSUPPORTED;
  if (type != EfiBootServicesData && type != EfiRuntimeServicesData) return EFI_INVALID_PARAMETER;
  // On the way in this is the highest address allowed, on the way out the address that was given.
  EFI_PHYSICAL_ADDRESS address = UINT32_MAX;  // Which suits every device.
  TRY(BootServices().AllocatePages(AllocateMaxAddress, type, pages, &address));
  host_address = PointerAt(address);
  return {};
}

}  // namespace lumvo::firmware_core::devices::pci
