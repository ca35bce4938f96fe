// Walks the PCI buses, sizes what it finds, and writes the layout to the devices.
#include "firmware_core/devices/pci/enumeration.h"

#include "base/memory/sizes.h"
#include "uefi/industry/pci.h"

namespace lumvo::firmware_core::devices::pci {
namespace {

// Brings the PCI hierarchy into a working state in three steps that Enumerate runs in order.
// Scanner walks depth first, numbers buses as it meets bridges, and records each function with the
// sizes of its BARs and windows. LayOut then fills in addresses in that same list of resources,
// relying on the order of the walk. Program writes them to the devices and only then turns on
// decoding, because sizing leaves the registers full of ones. The Hierarchy that results answers
// later questions about bridges, BARs and decoding.
constexpr uint64_t kIoGranularity = 4 * kKiB, kMemoryGranularity = kMiB;
constexpr uint64_t kHotPlugReserve = 2 * kMiB;  // So that a device can be added to an empty port later.
constexpr uint16_t kWindowTypeMask = 0xF, kWindowIs64Bit = 0x1;

constexpr uint16_t BarOffset(size_t index) {
  return static_cast<uint16_t>(PCI_BASE_ADDRESSREG_OFFSET + index * sizeof(uint32_t));
}

// The bits of a register that can be set. It is written again, with an address or with 0, before anything decodes.
uint32_t ProbeRegister(uint32_t address, uint32_t ones = UINT32_MAX) {
  PciConfigWrite32(address, ones);
  return PciConfigRead32(address);
}

// Good for one scan: Scan moves the result out, and the bus counter is not reset.
class Scanner {
 public:
  Result<Hierarchy> Scan(bool has_high_window) {
    TRY(ScanBus(kRootBus, has_high_window));
    return std::move(found_);
  }

 private:
  // "High" says whether the window above 4 GiB reaches this bus. Without it, prefetchable memory is ordinary memory.
  Result<void> ScanBus(uint8_t bus, bool high) {
    for (uint8_t device = 0; device <= PCI_MAX_DEVICE; ++device) {
      // Only function 0 is tried until a header with the multi-function bit raises the limit, so a
      // device without function 0 is passed over.
      for (uint8_t number = 0, last = 0; number <= last; ++number) {
        const Function function{.bus = bus, .device = device, .function = number};
        if (PciConfigRead16(function.Register(PCI_VENDOR_ID_OFFSET)) == PCI_VENDOR_ID_NONE) continue;
        const uint8_t header_type = PciConfigRead8(function.Register(PCI_HEADER_TYPE_OFFSET));
        if ((header_type & PCI_HEADER_TYPE_MULTI_FUNCTION) != 0) last = PCI_MAX_FUNC;
        TRY(found_.functions.Append(function));
        switch (header_type & ~PCI_HEADER_TYPE_MULTI_FUNCTION) {
          case PCI_HEADER_TYPE_DEVICE: TRY(SizeBars(function, PCI_MAX_BAR, PCI_EXPANSION_ROM_BASE, high)); break;
          case PCI_HEADER_TYPE_BRIDGE: TRY(ScanBridge(function, high)); break;
          default: break;
        }
      }
    }
    return {};
  }

  Result<void> ScanBridge(const Function& bridge, bool high) {
    TRY(SizeBars(bridge, PCI_BRIDGE_MAX_BAR, PCI_BRIDGE_ROM_BASE, high));
    // When the bus numbers have run out, the bridge keeps its own BARs but gets no secondary bus
    // and no windows, and nothing behind it is scanned.
    if (last_bus_ == PCI_MAX_BUS) return {};
    const uint8_t secondary = ++last_bus_;
    // The last function is still this bridge, as ScanBus appended it just before the call; the
    // scan below will append others.
    found_.functions.back().secondary = secondary;
    // Once a bridge has no 64-bit window, this stays false for everything behind it.
    high &= (PciConfigRead16(bridge.Register(PCI_BRIDGE_PREFETCHABLE_BASE_OFFSET)) & kWindowTypeMask) == kWindowIs64Bit;
    const auto add_window = [&](Space space, uint16_t offset, uint64_t least, uint64_t granularity) {
      return Add(bridge,
                 {.space = space, .offset = offset, .secondary = secondary, .size = least, .alignment = granularity});
    };
    // The windows are added before the bus behind them is scanned, which is the order that LayOut
    // requires.
    TRY(add_window(Space::kIo, PCI_BRIDGE_IO_BASE_OFFSET, 0, kIoGranularity));
    TRY(add_window(Space::kMemory, PCI_BRIDGE_MEMORY_BASE_OFFSET, kHotPlugReserve, kMemoryGranularity));
    // Without "high", nothing behind the bridge is put in the prefetchable space, so a size of 0
    // leaves this window without an address and thus closed.
    TRY(add_window(Space::kPrefetchable, PCI_BRIDGE_PREFETCHABLE_BASE_OFFSET, high ? kHotPlugReserve : 0,
                   kMemoryGranularity));

    PciConfigWrite8(bridge.Register(PCI_BRIDGE_PRIMARY_BUS_OFFSET), bridge.bus);
    PciConfigWrite8(bridge.Register(PCI_BRIDGE_SECONDARY_BUS_OFFSET), secondary);
    // While the scan runs, the bridge must forward configuration accesses for buses that have no
    // number yet. Afterwards the range shrinks to what was found: if this bridge got bus 1 and
    // those behind it 2 and 3, it ends at 3.
    PciConfigWrite8(bridge.Register(PCI_BRIDGE_SUBORDINATE_BUS_OFFSET), PCI_MAX_BUS);
    TRY(ScanBus(secondary, high));
    PciConfigWrite8(bridge.Register(PCI_BRIDGE_SUBORDINATE_BUS_OFFSET), last_bus_);
    return {};
  }

  Result<void> SizeBars(const Function& function, size_t count, uint16_t rom_offset, bool high) {
    for (size_t index = 0; index < count; ++index) {
      const uint16_t offset = BarOffset(index);
      const uint32_t low = ProbeRegister(function.Register(offset));
      const bool is_io = (low & PCI_BAR_IO) != 0;
      const auto flags = static_cast<uint8_t>(low & (is_io ? PCI_BAR_IO_FLAGS : PCI_BAR_MEMORY_FLAGS));
      uint64_t mask = low & ~uint32_t{flags};
      Space space = is_io ? Space::kIo : Space::kMemory;
      if ((flags & PCI_BAR_MEMORY_64) != 0) {
        // The upper half is a register of its own, and advancing the index keeps it from being
        // sized as another BAR. If no register is left for it, the BAR is dropped, but the ROM is
        // still sized.
        if (++index == count) break;
        mask |= uint64_t{ProbeRegister(function.Register(BarOffset(index)))} << 32;
        if (high && (flags & PCI_BAR_PREFETCHABLE) != 0) space = Space::kPrefetchable;
      }
      TRY(AddBar(function, {.space = space, .offset = offset, .flags = flags}, mask));
    }
    // No ROM is ever run or enabled, but the operating system expects it to have an address.
    const uint32_t rom_mask = ProbeRegister(function.Register(rom_offset), PCI_ROM_ADDRESS_MASK) & PCI_ROM_ADDRESS_MASK;
    return AddBar(function, {.space = Space::kMemory, .offset = rom_offset}, rom_mask);
  }

  Result<void> AddBar(const Function& function, Resource bar, uint64_t mask) {
    // A register in which no address bit can be set is not implemented.
    if (mask == 0) return {};
    // The lowest bit that can be set gives the size: a mask of 0xFFFFC000 has 14 zeros at the end,
    // so the BAR has 16 KiB.
    bar.size = Bit(std::countr_zero(mask));
    // Aligning memory BARs to at least a page keeps two small ones from sharing a page.
    bar.alignment = bar.space == Space::kIo ? bar.size : std::max(bar.size, EFI_PAGE_SIZE);
    return Add(function, bar);
  }

  Result<void> Add(const Function& function, Resource resource) {
    resource.bus = function.bus;
    resource.device = function.device;
    resource.function = function.function;
    return found_.resources.Append(resource);
  }

  Hierarchy found_;
  uint8_t last_bus_ = kRootBus;
};

void ProgramBar(const Function& function, const Resource& bar) {
  // Without an address 0 is written, which also clears the ones that sizing left behind.
  const uint64_t address = bar.address.value_or(0);
  PciConfigWrite32(function.Register(bar.offset), static_cast<uint32_t>(address));
  if ((bar.flags & PCI_BAR_MEMORY_64) != 0) {
    PciConfigWrite32(function.Register(bar.offset + sizeof(uint32_t)), static_cast<uint32_t>(address >> 32));
  }
}

// A window is closed by putting its base above its limit.
void ProgramWindow(const Function& bridge, const Resource& window) {
  const uint64_t base = window.address.value_or(UINT32_MAX);
  const uint64_t last = window.address ? base + window.size - 1 : 0;
  if (window.space == Space::kIo) {
    // Base and limit are each one byte, with address bits 15 to 12 in the upper half. A window of
    // 0x1000 at 0x2000 ends at 0x2FFF and gives 0x2020.
    PciConfigWrite16(bridge.Register(window.offset),
                     static_cast<uint16_t>(BitField(base, 15, 12) << 4 | BitField(last, 15, 12) << 12));
    return;
  }
  // The low half holds the base and the high half the limit: 2 MiB at 0xE0000000 end at 0xE01FFFFF
  // and give 0xE010E000.
  PciConfigWrite32(bridge.Register(window.offset),
                   static_cast<uint32_t>(BitField(base, 31, 20) << 4 | BitField(last, 31, 20) << 20));
  if (window.space == Space::kPrefetchable) {
    PciConfigWrite32(bridge.Register(PCI_BRIDGE_PREFETCHABLE_BASE_UPPER_OFFSET), static_cast<uint32_t>(base >> 32));
    PciConfigWrite32(bridge.Register(PCI_BRIDGE_PREFETCHABLE_LIMIT_UPPER_OFFSET), static_cast<uint32_t>(last >> 32));
  }
}

uint16_t DecodingOf(const Resource& resource) {
  return resource.space == Space::kIo ? PCI_COMMAND_IO_SPACE : PCI_COMMAND_MEMORY_SPACE;
}

void Program(const Function& function, const Hierarchy& hierarchy) {
  // A bridge passes on the memory requests of devices behind it only while it is a bus master
  // itself.
  uint16_t wanted = function.secondary ? PCI_COMMAND_BUS_MASTER : 0;
  for (const Resource& resource : hierarchy.resources) {
    if (!function.Owns(resource)) continue;
    (resource.secondary ? ProgramWindow : ProgramBar)(function, resource);
    if (resource.address && (function.secondary || resource.space == Space::kPrefetchable))
      wanted |= DecodingOf(resource);
  }
  // One command bit covers all of a function's BARs of a kind, so a single one without an address
  // keeps the whole kind off.
  wanted &= ~hierarchy.ForbiddenDecoding(function);
  const uint32_t command = function.Register(PCI_COMMAND_OFFSET);
  if (wanted != 0) PciConfigWrite16(command, PciConfigRead16(command) | wanted);
}

}  // namespace

const Function* Hierarchy::BridgeOf(const Function& function) const {
  // Bus numbers for bridges start at 1, so no bridge matches the root bus.
  return functions.FindIf([&](const Function& bridge) { return bridge.secondary == function.bus; });
}

const Resource* Hierarchy::BarOf(const Function& function, uint8_t index) const {
  if (index >= PCI_MAX_BAR) return nullptr;
  return resources.FindIf([&](const Resource& resource) {
    return function.Owns(resource) && resource.offset == BarOffset(index) && !resource.secondary && resource.address;
  });
}

uint16_t Hierarchy::ForbiddenDecoding(const Function& function) const {
  uint16_t forbidden = 0;
  for (const Resource& resource : resources) {
    // Windows and ROMs do not count: a closed window forwards nothing, and a ROM's register lies
    // past the BARs.
    const bool is_bar = !resource.secondary && resource.offset < BarOffset(PCI_MAX_BAR);
    if (function.Owns(resource) && is_bar && !resource.address) forbidden |= DecodingOf(resource);
  }
  return forbidden;
}

Result<Hierarchy> Enumerate(const Windows& root) {
  // Without a prefetchable root window, the scan counts all prefetchable memory as ordinary
  // memory.
  Hierarchy hierarchy = TRY(Scanner().Scan(root[std::to_underlying(Space::kPrefetchable)].size != 0));
  LayOut(hierarchy.resources, root);
  for (const Function& function : hierarchy.functions) Program(function, hierarchy);
  return hierarchy;
}

}  // namespace lumvo::firmware_core::devices::pci
