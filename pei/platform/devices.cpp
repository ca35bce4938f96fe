// Where the devices of each kind of machine are. One without a host bridge has a device tree instead of PCI.
#include "pei/platform/devices.h"

#include <algorithm>

#include "base/machine/chipset.h"
#include "base/machine/guest.h"
#include "base/machine/io.h"
#include "base/machine/local_apic.h"
#include "pei/lib/hobs.h"
#include "pei/lib/pcd.h"
#include "pei/platform/layout.h"

namespace lumvo::pei::platform {
namespace {

constexpr Window kEventDevice{0xFEA00000, 4 * kKiB};
constexpr Window kIoApic{0xFEC00000, 4 * kKiB};
constexpr Window kSecondIoApic{0xFEC10000, 4 * kKiB};
constexpr Window kHighPrecisionTimer{0xFED00000, kKiB};
constexpr Window kRootComplexRegisters{0xFED1C000, 16 * kKiB};
constexpr Window kLocalApic{kDefaultLocalApicBase, kMiB};

constexpr uint64_t kPci32End = 0xFC000000;
constexpr Window kPciPorts{0xC000, 0x4000};
constexpr Window kQ35PciPorts{0x6000, 0xA000};

constexpr uint16_t kSystemControlPort = 0x92;
constexpr uint8_t kFastA20 = Bit(1);
constexpr uint32_t kRootComplexBaseRegister = kQ35LpcBridge + 0xF0;
constexpr uint32_t kExpressWindowRegister = kHostBridge + 0x60;
constexpr uint32_t kExpressWindowHighRegister = kHostBridge + 0x64;
constexpr uint32_t kRangeEnabled = 1;

// Its words are big-endian in memory.
constexpr uint32_t kEmptyDeviceTree[] = {
    0xD00DFEED, 72,          // The magic number and the size.
    56,         72, 40,      // Where the structure, the strings and the reservations are.
    17,         16,          // The version, and the oldest that can read it.
    0,          0,  16,      // The boot processor; the sizes of the strings and of the structure.
    0,          0,  0,  0,   // No reservations.
    1,          0,  2,  9};  // A node without a name begins and ends; the structure ends.

void AddMmio(const Window& range) { AddMmioResourceHob(range.base, range.size); }

void DescribePciMachine(PlatformStateHob& state) {
  const bool q35 = state.HostBridgeId == kHostBridgeQ35;
  const uint64_t start = state.UncachedWindowBase;
  const Window memory{start, std::max(q35 ? kPciExpressWindowBase : kPci32End, start) - start};
  const Window ports = q35 ? kQ35PciPorts : kPciPorts;
  for (const Window& range : {memory, kIoApic, kHighPrecisionTimer}) AddMmio(range);
  if (q35) {
    AddMmio(kRootComplexRegisters);
    AddResourceHob(EFI_RESOURCE_MEMORY_RESERVED, kUncachedResource, kPciExpressWindowBase, kPciExpressWindowSize);
    AddMemoryAllocationHob(kPciExpressWindowBase, kPciExpressWindowSize, EfiReservedMemoryType);
  }
  AddMmio(kLocalApic);
  AddResourceHob(EFI_RESOURCE_IO, EFI_RESOURCE_ATTRIBUTE_PRESENT | EFI_RESOURCE_ATTRIBUTE_INITIALIZED, ports.base,
                 ports.size);

  state.Pci32Base = static_cast<uint32_t>(memory.base);
  state.Pci32Size = static_cast<uint32_t>(memory.size);
  state.PciIoBase = ports.base;
  state.PciIoSize = ports.size;
  StorePcd(kPcdPci32Base, memory.base);
  StorePcd(kPcdPci32Size, memory.size);
  StorePcd(kPcdPciIoBase, ports.base);
  StorePcd(kPcdPciIoSize, ports.size);
}

void PublishDeviceTree(const FwCfg& fw_cfg) {
  const auto file_size = fw_cfg.Open("etc/fdt");
  const size_t size = file_size.value_or(sizeof(kEmptyDeviceTree));
  const EFI_PHYSICAL_ADDRESS address = CallAllocatePages(EfiBootServicesData, PagesFor(size));
  if (address == 0) return;
  if (!file_size) {
    std::ranges::transform(kEmptyDeviceTree, PointerAt<uint32_t>(address), ReverseBytes32);
  } else if (!fw_cfg.Read(MutableBytesAt(PointerAt(address), size))) {
    return;
  }
  AddGuidHobCopy(DeviceTreeHob{address});
}

void EnableQ35Ranges() {
  PciConfigWrite32(kRootComplexBaseRegister, kRootComplexRegisters.base | kRangeEnabled);
  // The window is off while its two halves disagree.
  PciConfigWrite32(kExpressWindowRegister, 0);
  PciConfigWrite32(kExpressWindowHighRegister, 0);
  PciConfigWrite32(kExpressWindowRegister, kPciExpressWindowBase | kRangeEnabled);
}

}  // namespace

void DescribeDeviceRanges(PlatformStateHob& state) {
  if (!IsTdxGuest()) AddMmio(kLegacyHole);
  if (HasHostBridge(state)) return DescribePciMachine(state);
  for (const Window& range : {kEventDevice, kIoApic, kSecondIoApic}) AddMmio(range);
}

void FinishChipset(const PlatformStateHob& state, const FwCfg& fw_cfg) {
  if (state.HostBridgeId != kHostBridgeFixedWindow) SetPortBits8(kSystemControlPort, kFastA20);
  AddCpuHob(state.PhysicalAddressBits);
  if (!HasHostBridge(state)) {
    PublishDeviceTree(fw_cfg);
    StorePcd(kPcdHostBridgeId, kDeviceTreeMachineId);
    return;
  }
  EnsurePmIoBlockDecodes();
  if (state.HostBridgeId == kHostBridgeQ35) EnableQ35Ranges();
  StorePcd(kPcdHostBridgeId, state.HostBridgeId);
}

}  // namespace lumvo::pei::platform
