// Gives a function's driver its registers, and nobody else's.
#include "firmware_core/devices/pci/function_io.h"

#include "firmware_core/devices/pci/dma.h"
#include "uefi/industry/pci.h"

namespace lumvo::firmware_core::devices::pci {
namespace {

// Carries out a driver's PCI I/O calls for one function. BAR accesses are checked against the
// layout in the root bridge's Hierarchy and then run by cpu_io, configuration accesses go through
// the root bridge, and mappings go to MapForDevice. Attributes live in two places: the enabling
// ones in the device's command register, which is read anew each time, and the dual address cycle
// in a member that decides how Map treats high buffers.
constexpr uint64_t kSupportedAttributes = EFI_PCI_DEVICE_ENABLE | EFI_PCI_IO_ATTRIBUTE_DUAL_ADDRESS_CYCLE;

// The three enabling attributes are the low bits of the command register, moved up.
constexpr unsigned kCommandShift = 8;
// CurrentAttributes and SetAttributes convert with nothing but this shift, so the build must stop
// if the two sets of bits ever differ.
static_assert(EFI_PCI_DEVICE_ENABLE >> kCommandShift ==
              (PCI_COMMAND_IO_SPACE | PCI_COMMAND_MEMORY_SPACE | PCI_COMMAND_BUS_MASTER));

}  // namespace

// Unmap, AllocateBuffer and FreeBuffer need nothing from the object, so they are bound to the
// templates shared with the root bridge. Flush reports success without doing anything.
FunctionIo::FunctionIo(const RootBridge& root, const Function& function)
    : Implements({
          .PollMem = kUnsupported,
          .PollIo = kUnsupported,
          .Mem = {Method<&FunctionIo::ReadBar<false>>, Method<&FunctionIo::WriteBar<false>>},
          .Io = {Method<&FunctionIo::ReadBar<true>>, Method<&FunctionIo::WriteBar<true>>},
          .Pci = {Method<&FunctionIo::ReadConfiguration>, Method<&FunctionIo::WriteConfiguration>},
          .CopyMem = kUnsupported,
          .Map = Method<&FunctionIo::Map>,
          .Unmap = base::Function<Unmap<EFI_PCI_IO_PROTOCOL>>,
          .AllocateBuffer = base::Function<AllocateBuffer<EFI_PCI_IO_PROTOCOL>>,
          .FreeBuffer = base::Function<FreeBuffer<EFI_PCI_IO_PROTOCOL>>,
          .Flush = Answer<EFI_SUCCESS>,
          .GetLocation = Method<&FunctionIo::GetLocation>,
          .Attributes = Method<&FunctionIo::Attributes>,
          .GetBarAttributes = Method<&FunctionIo::GetBarAttributes>,
          .SetBarAttributes = kUnsupported,
      }),
      root_(root),
      function_(function) {}

Result<cpu_io::Accesses> FunctionIo::CheckAccesses(bool is_io, Width width, uint8_t bar, uint64_t offset,
                                                   size_t count) const {
  const cpu_io::AddressSpace& space = is_io ? cpu_io::kPortSpace : cpu_io::kMemorySpace;
  // Here the offset is an absolute address, so the check is against the whole space and not one
  // BAR.
  if (bar == EFI_PCI_IO_PASS_THROUGH_BAR) return cpu_io::Accesses::Check(space, width, offset, count);
  const Resource* resource = root_.GetHierarchy().BarOf(function_, bar);
  // BarOf returns only BARs with an address, so the address below can be dereferenced. A memory
  // call on an I/O BAR, or the reverse, is refused.
  if (resource == nullptr || (resource->space == Space::kIo) != is_io) return EFI_UNSUPPORTED;
  return cpu_io::Accesses::Check(space, width, offset, count, *resource->address, resource->size);
}

template <bool kIsIo>
Result<void> FunctionIo::ReadBar(Width width, uint8_t bar, uint64_t offset, size_t count, void* buffer) const {
  return TRY(CheckAccesses(kIsIo, width, bar, offset, count)).Read(buffer);
}

template <bool kIsIo>
Result<void> FunctionIo::WriteBar(Width width, uint8_t bar, uint64_t offset, size_t count, const void* buffer) const {
  return TRY(CheckAccesses(kIsIo, width, bar, offset, count)).Write(buffer);
}

Result<void> FunctionIo::ReadConfiguration(Width width, uint32_t offset, size_t count, void* buffer) const {
  // Bus, device and function come from function_; the caller supplies only the offset within it.
  return root_.ReadConfiguration(width, EFI_PCI_ADDRESS(function_.bus, function_.device, function_.function, offset),
                                 count, buffer);
}

Result<void> FunctionIo::WriteConfiguration(Width width, uint32_t offset, size_t count, const void* buffer) const {
  return root_.WriteConfiguration(width, EFI_PCI_ADDRESS(function_.bus, function_.device, function_.function, offset),
                                  count, buffer);
}

Result<void> FunctionIo::Map(EFI_PCI_IO_PROTOCOL_OPERATION operation, void* host_address, size_t& size,
                             EFI_PHYSICAL_ADDRESS& device_address, void*& mapping) const {
  // This must come before the addition below, which could otherwise turn a bad value into a valid
  // operation of another kind.
  if (operation >= EfiPciIoOperationMaximum) return EFI_INVALID_PARAMETER;
  // Both enumerations list read, write and common buffer in the same order, so adding is enough: a
  // common buffer, 2, becomes 2 or, with the 64-bit operations starting at 3, 5.
  const uint32_t first = reaches_high_memory_ ? EfiPciOperationBusMasterRead64 : EfiPciOperationBusMasterRead;
  return MapForDevice(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION{first + operation}, host_address, size, device_address,
                      mapping);
}

Result<void> FunctionIo::GetLocation(size_t& segment, size_t& bus, size_t& device, size_t& function) const {
  segment = 0;
  bus = function_.bus;
  device = function_.device;
  function = function_.function;
  return {};
}

Result<void> FunctionIo::Attributes(EFI_PCI_IO_PROTOCOL_ATTRIBUTE_OPERATION operation, uint64_t attributes,
                                    uint64_t* result) {
  switch (operation) {
    case EfiPciIoAttributeOperationSet: return SetAttributes(attributes);
    // Set replaces the whole state, so Enable and Disable first merge with the current one.
    // Enabling an unsupported attribute fails, while disabling one has no effect.
    case EfiPciIoAttributeOperationEnable: return SetAttributes(CurrentAttributes() | attributes);
    case EfiPciIoAttributeOperationDisable: return SetAttributes(CurrentAttributes() & ~attributes);
    case EfiPciIoAttributeOperationGet:
    case EfiPciIoAttributeOperationSupported:
      if (result == nullptr) return EFI_INVALID_PARAMETER;
      *result = operation == EfiPciIoAttributeOperationGet ? CurrentAttributes() : kSupportedAttributes;
      return {};
    default: return EFI_INVALID_PARAMETER;
  }
}

Result<void> FunctionIo::GetBarAttributes(uint8_t bar, uint64_t* supported, void** resources) const {
  if (supported == nullptr && resources == nullptr) return EFI_INVALID_PARAMETER;
  const Resource* resource = root_.GetHierarchy().BarOf(function_, bar);
  if (resource == nullptr) return EFI_UNSUPPORTED;
  // No attribute can be changed for a single BAR, in line with SetBarAttributes being unsupported.
  if (supported != nullptr) *supported = 0;
  if (resources == nullptr) return {};
  // The list is one descriptor and an end tag. Release leaves the buffer to the caller, who has to
  // free it.
  const auto descriptor = DescribeRange(resource->space, {*resource->address, resource->size});
  *resources = TRY(BufferBuilder().Write(descriptor).Write(EFI_ACPI_END_TAG_DESCRIPTOR{}).Finish()).Release();
  return {};
}

uint64_t FunctionIo::CurrentAttributes() const {
  const uint64_t command = PciConfigRead16(function_.Register(PCI_COMMAND_OFFSET));
  // The mask drops the other command bits: 0x0107 shifted is 0x10700, of which 0x700 remains.
  return (command << kCommandShift & EFI_PCI_DEVICE_ENABLE) |
         (reaches_high_memory_ ? EFI_PCI_IO_ATTRIBUTE_DUAL_ADDRESS_CYCLE : 0);
}

// A BAR that found no room is at address 0, and must not come to decode there.
Result<void> FunctionIo::SetAttributes(uint64_t attributes) {
  const auto wanted = static_cast<uint16_t>((attributes & EFI_PCI_DEVICE_ENABLE) >> kCommandShift);
  // Everything is checked before the first write, so a refused call changes nothing.
  if ((attributes & ~kSupportedAttributes) != 0 || (wanted & root_.GetHierarchy().ForbiddenDecoding(function_)) != 0) {
    return EFI_UNSUPPORTED;
  }
  const uint32_t command = function_.Register(PCI_COMMAND_OFFSET);
  // Only the three enabling bits are replaced; the rest of the command register keeps its value.
  PciConfigWrite16(
      command, static_cast<uint16_t>(PciConfigRead16(command) & ~(EFI_PCI_DEVICE_ENABLE >> kCommandShift)) | wanted);
  // This affects later calls of Map, not mappings that already exist.
  reaches_high_memory_ = (attributes & EFI_PCI_IO_ATTRIBUTE_DUAL_ADDRESS_CYCLE) != 0;
  return {};
}

}  // namespace lumvo::firmware_core::devices::pci
