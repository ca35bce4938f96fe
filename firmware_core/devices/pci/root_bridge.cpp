// The root bridge I/O protocol.
#include "firmware_core/devices/pci/root_bridge.h"

#include "base/machine/chipset.h"
#include "base/machine/io.h"
#include "base/memory/byte_writer.h"
#include "base/memory/sizes.h"
#include "base/services/protocol.h"
#include "firmware_core/devices/cpu_io/address_space.h"
#include "firmware_core/devices/pci/dma.h"
#include "uefi/industry/pci.h"

namespace lumvo::firmware_core::devices::pci {
namespace {

using cpu_io::kMemorySpace;
using cpu_io::kPortSpace;
using cpu_io::ReadSpace;
using cpu_io::WriteSpace;
using Protocol = EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL;

// The first 256 bytes of a function are behind the ports, and the rest only in the memory window.
bool IsExtended(uint64_t address) { return address % PCI_EXP_MAX_CONFIG_OFFSET >= PCI_MAX_CONFIG_OFFSET; }

uint64_t ReadRegister(uint64_t address, size_t size) {
  if (size == sizeof(uint64_t))
    return ReadRegister(address, size / 2) | ReadRegister(address + size / 2, size / 2) << 32;
  if (IsExtended(address)) return ReadMmio(kPciExpressWindowBase + address, size);
  const auto packed = static_cast<uint32_t>(address);
  if (size == sizeof(uint8_t)) return PciConfigRead8(packed);
  return size == sizeof(uint16_t) ? PciConfigRead16(packed) : PciConfigRead32(packed);
}

void WriteRegister(uint64_t address, size_t size, uint64_t value) {
  const auto packed = static_cast<uint32_t>(address);
  if (size == sizeof(uint64_t)) {
    WriteRegister(address, size / 2, value);
    WriteRegister(address + size / 2, size / 2, value >> 32);
  } else if (IsExtended(address)) {
    WriteMmio(kPciExpressWindowBase + address, size, value);
  } else if (size == sizeof(uint8_t)) {
    PciConfigWrite8(packed, static_cast<uint8_t>(value));
  } else if (size == sizeof(uint16_t)) {
    PciConfigWrite16(packed, static_cast<uint16_t>(value));
  } else {
    PciConfigWrite32(packed, static_cast<uint32_t>(value));
  }
}

constexpr cpu_io::AddressSpace kConfigurationSpace{sizeof(uint64_t), [](uint64_t, uint64_t) { return true; },
                                                   ReadRegister, WriteRegister};

Result<cpu_io::Accesses> CheckConfigurationAccesses(EFI_CPU_IO_PROTOCOL_WIDTH width, uint64_t address, size_t count,
                                                    bool has_extended_space) {
  const auto place = std::bit_cast<EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_PCI_ADDRESS>(address);
  if (place.Device > PCI_MAX_DEVICE || place.Function > PCI_MAX_FUNC) return EFI_INVALID_PARAMETER;
  return cpu_io::Accesses::Check(kConfigurationSpace, width,
                                 place.ExtendedRegister != 0 ? place.ExtendedRegister : place.Register, count,
                                 PciAddress(place.Bus, place.Device, place.Function),
                                 has_extended_space ? PCI_EXP_MAX_CONFIG_OFFSET : PCI_MAX_CONFIG_OFFSET);
}

// It has none that could be changed.
Result<void> GetAttributes(Protocol& /*bridge*/, uint64_t* supported, uint64_t* attributes) {
  if (supported == nullptr && attributes == nullptr) return EFI_INVALID_PARAMETER;
  if (supported != nullptr) *supported = 0;
  if (attributes != nullptr) *attributes = 0;
  return {};
}

}  // namespace

RootBridge::RootBridge(EFI_HANDLE parent, const Windows& windows, bool has_extended_space, Hierarchy hierarchy)
    : Implements({
          .ParentHandle = parent,
          .PollMem = kUnsupported,
          .PollIo = kUnsupported,
          .Mem = {ReadSpace<kMemorySpace>, WriteSpace<kMemorySpace>},
          .Io = {ReadSpace<kPortSpace>, WriteSpace<kPortSpace>},
          .Pci = {Method<&RootBridge::ReadConfiguration>, Method<&RootBridge::WriteConfiguration>},
          .CopyMem = kUnsupported,
          .Map = Method<&RootBridge::Map>,
          .Unmap = base::Function<Unmap<Protocol>>,
          .AllocateBuffer = base::Function<AllocateBuffer<Protocol>>,
          .FreeBuffer = base::Function<FreeBuffer<Protocol>>,
          .Flush = Answer<EFI_SUCCESS>,
          .GetAttributes = base::Function<GetAttributes>,
          .SetAttributes = kUnsupported,
          .Configuration = Method<&RootBridge::Configuration>,
      }),
      has_extended_space_(has_extended_space),
      hierarchy_(std::move(hierarchy)) {
  uint8_t last_bus = kRootBus;
  for (const Function& function : hierarchy_.functions) last_bus = function.secondary.value_or(last_bus);
  ByteWriter writer(resources_);
  writer.Write(EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR{
      .ResType = ACPI_ADDRESS_SPACE_TYPE_BUS, .AddrRangeMax = last_bus, .AddrLen = last_bus + 1U});
  for (const Space space : kSpaces) {
    if (const Range window = windows[std::to_underlying(space)]; window.size != 0)
      writer.Write(DescribeRange(space, window));
  }
  writer.Write(EFI_ACPI_END_TAG_DESCRIPTOR{});
}

Result<void> RootBridge::Install() {
  path_ = TRY(DevicePathBuilder().AppendNode(ACPI_HID_DEVICE_PATH{.HID = PNP_ID_PCI_ROOT}).Finish());
  return InstallForGood(nullptr, {path_.Raw(), Interface()}).Status();
}

Result<void> RootBridge::ReadConfiguration(EFI_CPU_IO_PROTOCOL_WIDTH width, uint64_t address, size_t count,
                                           void* buffer) const {
  return TRY(CheckConfigurationAccesses(width, address, count, has_extended_space_)).Read(buffer);
}

Result<void> RootBridge::WriteConfiguration(EFI_CPU_IO_PROTOCOL_WIDTH width, uint64_t address, size_t count,
                                            const void* buffer) const {
  return TRY(CheckConfigurationAccesses(width, address, count, has_extended_space_)).Write(buffer);
}

Result<void> RootBridge::Map(EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_OPERATION operation, void* host_address, size_t& size,
                             EFI_PHYSICAL_ADDRESS& device_address, void*& mapping) {
  return MapForDevice(operation, host_address, size, device_address, mapping);
}

Result<void> RootBridge::Configuration(void*& resources) {
  resources = resources_.data();
  return {};
}

EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR DescribeRange(Space space, Range range) {
  EFI_ACPI_ADDRESS_SPACE_DESCRIPTOR descriptor{.ResType = ACPI_ADDRESS_SPACE_TYPE_IO,
                                               .AddrRangeMin = range.base,
                                               .AddrRangeMax = range.Last(),
                                               .AddrLen = range.size};
  if (space == Space::kIo) return descriptor;
  descriptor.ResType = ACPI_ADDRESS_SPACE_TYPE_MEM;
  descriptor.AddrSpaceGranularity = space == Space::kPrefetchable ? 64 : 32;
  descriptor.SpecificFlag = space == Space::kPrefetchable ? descriptor.kPrefetchable : 0;
  return descriptor;
}

}  // namespace lumvo::firmware_core::devices::pci
