// The rules of the guest-physical address space.
#include "pei/platform/layout.h"

#include <algorithm>

#include "base/machine/page_tables.h"
#include "base/machine/processor.h"
#include "uefi/lumvo/fixed_areas.h"
#include "uefi/lumvo/platform_state.h"

namespace lumvo::pei::platform {
namespace {

// QEMU reports 40 bits unless it is told otherwise, whatever the host has. Up to there, only the widths that real
// processors of a maker have are believed.
constexpr unsigned kWidestDoubtedWidth = 40;
constexpr struct {
  AsciiText vendor;
  unsigned address_bits;
} kRealSmallWidths[] = {{kTdxProcessorVendor, 36}, {kTdxProcessorVendor, 39}, {kSevProcessorVendor, 40}};

constexpr unsigned kWidestWithoutGigabytePages = 40;
constexpr unsigned kWidestUsed = 47;
constexpr unsigned kWidestPossible = 52;

constexpr uint64_t kLargestWindowMiB = 0x1000000;
constexpr unsigned kEighthShift = 3;

constexpr uint64_t kS3ReservePerCpu = 32 * kKiB;
constexpr uint64_t kS3ReserveBesides = 512 * kKiB;
constexpr uint64_t kPermanentMemoryBesidesTables = 64 * kMiB;
constexpr Window kFixedUncachedWindow{0xC0000000, 0x38000000};

uint64_t PageTablePages(unsigned address_bits, bool gigabyte_pages) {
  const uint64_t mapped = Bit(std::min(address_bits, kMostMappedAddressBits));
  const uint64_t pointer_tables = DivideRoundingUp(mapped, BytesMappedAt(kLevel512GiB));
  const uint64_t directories = gigabyte_pages ? 0 : mapped / BytesMappedAt(kLevel1GiB);
  return 1 + pointer_tables + directories;
}

}  // namespace

std::optional<unsigned> DetectAddressWidth(const ProcessorWidth& processor, bool doubt_small_widths) {
  const bool real = std::ranges::any_of(kRealSmallWidths, [&](const auto& width) {
    return width.vendor == processor.vendor && width.address_bits == processor.address_bits;
  });
  if (doubt_small_widths && processor.address_bits <= kWidestDoubtedWidth && !real) return std::nullopt;
  return std::min(processor.address_bits, processor.gigabyte_pages ? kWidestUsed : kWidestWithoutGigabytePages);
}

unsigned AddressBitsFor(uint64_t address_space_end) {
  return std::clamp<unsigned>(std::bit_width(address_space_end - 1), kDefaultAddressBits, kWidestPossible);
}

std::optional<uint64_t> ParseWindowSize(AsciiText text) {
  if (text.empty()) return std::nullopt;
  text.remove_prefix(std::min(text.find_first_not_of(" \t"), text.size()));
  uint64_t mib = 0;
  for (const char digit : text) {
    if (!IsDecimalDigit(digit)) return std::nullopt;
    mib = mib * 10 + (digit - '0');
    if (mib > kLargestWindowMiB) return std::nullopt;
  }
  return mib * kMiB;
}

Window PlaceWindowAbove(uint64_t memory_end, uint64_t size) {
  size = AlignUp(size, kGiB);
  return {AlignUp(std::min(memory_end, Bit(kWidestPossible)), std::bit_floor(size)), size};
}

std::optional<Window> WidenToTopEighth(const Window& window, unsigned address_bits) {
  const uint64_t eighth = Bit(address_bits) >> kEighthShift;
  const uint64_t base = Bit(address_bits) - eighth;
  if (window.size >= eighth || window.base >= base) return std::nullopt;
  return Window{base, eighth};
}

Window MovePci64WindowBelowEntry(const Window& window, const Window& entry) {
  if (std::max(window.base, entry.base) >= std::min(window.End(), entry.End())) return window;
  if (entry.base < k4GiB + window.size) return {};
  return {AlignDown(entry.base - window.size, window.size), window.size};
}

Result<Window> PlaceS3Reserve(uint32_t ram_below_4g, uint32_t max_cpu_count) {
  const uint64_t size = max_cpu_count * kS3ReservePerCpu + kS3ReserveBesides;
  if (size > ram_below_4g) return EFI_OUT_OF_RESOURCES;
  return Window{ram_below_4g - size, size};
}

Result<Window> PlacePermanentMemory(uint64_t top, unsigned address_bits, bool gigabyte_pages) {
  if (top <= kDxeVolumeArea.End()) return EFI_OUT_OF_RESOURCES;
  const uint64_t wanted = PageTablePages(address_bits, gigabyte_pages) * EFI_PAGE_SIZE + kPermanentMemoryBesidesTables;
  const uint64_t size = std::min(wanted, top - kDxeVolumeArea.End());
  return Window{top - size, size};
}

Window PlaceUncachedWindow(uint16_t host_bridge, uint32_t ram_below_4g) {
  if (host_bridge == kHostBridgeFixedWindow) return kFixedUncachedWindow;
  if (ram_below_4g == 0) return {};
  const uint64_t size = std::bit_floor(k4GiB - ram_below_4g);
  return {k4GiB - size, size};
}

}  // namespace lumvo::pei::platform
