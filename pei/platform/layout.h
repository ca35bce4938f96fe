// The arithmetic that places the PCI windows and the PEI phase's memory. Nothing here touches the machine.
#pragma once

#include <optional>

#include "base/memory/sizes.h"
#include "base/text/text.h"

namespace lumvo::pei::platform {

inline constexpr uint64_t k4GiB = 4 * kGiB;

struct Window {
  uint64_t base = 0;
  uint64_t size = 0;

  // A window that would wrap ends with the address space.
  constexpr uint64_t End() const { return size > UINT64_MAX - base ? UINT64_MAX : base + size; }
  friend bool operator==(const Window&, const Window&) = default;
};

// Where a PC has its video memory and option ROMs.
inline constexpr Window kLegacyHole{0xA0000, 0x60000};

// What the processor says about its addresses.
struct ProcessorWidth {
  AsciiText vendor;
  unsigned address_bits;
  bool gigabyte_pages;
};

// The width to use. With `doubt_small_widths`, one that the host may have made up gives nothing.
std::optional<unsigned> DetectAddressWidth(const ProcessorWidth& processor, bool doubt_small_widths);
unsigned AddressBitsFor(uint64_t address_space_end);

// A decimal count of MiB, as bytes.
std::optional<uint64_t> ParseWindowSize(AsciiText text);
// A 64-bit window of at least this size, naturally aligned above all memory.
Window PlaceWindowAbove(uint64_t memory_end, uint64_t size);
// The top eighth of the address space, if that is larger than the window and lies above its base.
std::optional<Window> WidenToTopEighth(const Window& window, unsigned address_bits);
// Out of the way of a range of the host's memory map. Where there is no room below that, there is no window.
Window MovePci64WindowBelowEntry(const Window& window, const Window& entry);

// At the top of low RAM. EFI_OUT_OF_RESOURCES when that is too small.
Result<Window> PlaceS3Reserve(uint32_t ram_below_4g, uint32_t max_cpu_count);
// Below `top`, with room for page tables. EFI_OUT_OF_RESOURCES when the fixed areas leave nothing.
Result<Window> PlacePermanentMemory(uint64_t top, unsigned address_bits, bool gigabyte_pages);
Window PlaceUncachedWindow(uint16_t host_bridge, uint32_t ram_below_4g);

}  // namespace lumvo::pei::platform
