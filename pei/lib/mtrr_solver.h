// The arithmetic of the variable memory-type range registers (MTRRs): from a map of memory types to the fewest
// registers that describe it. Nothing here touches the processor.
#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "base/result/result.h"

namespace lumvo::pei::inline lib {

enum class CacheType : uint8_t {
  kUncacheable = 0,
  kWriteCombining = 1,
  kWriteThrough = 4,
  kWriteProtected = 5,
  kWriteBack = 6,
};

inline constexpr size_t kMostVariableMtrrs = 32;

struct MemoryRange {
  uint64_t base;
  uint64_t length;
  CacheType type;

  constexpr uint64_t End() const { return base + length; }
  friend bool operator==(const MemoryRange&, const MemoryRange&) = default;
};

// What each variable MTRR holds, by slot; a length of 0 is a free slot.
using VariableMtrrs = std::array<MemoryRange, kMostVariableMtrrs>;

// The type of every address, as sorted ranges without gaps in which neighbours differ.
class CacheMap {
 public:
  CacheMap(unsigned address_bits, CacheType default_type)
      : default_type_(default_type), ranges_{{{0, uint64_t{1} << address_bits, default_type}}} {}

  // Says whether the map changed. EFI_OUT_OF_RESOURCES when it would have too many ranges.
  Result<bool> OverlayRangeType(const MemoryRange& range);
  // Overlapping registers combine as they do in the processor.
  Result<void> OverlayVariableMtrrs(const VariableMtrrs& mtrrs);

  std::span<const MemoryRange> Ranges() const { return std::span(ranges_).first(count_); }
  uint64_t End() const { return Ranges().back().End(); }
  CacheType DefaultType() const { return default_type_; }

 private:
  CacheType default_type_;
  std::array<MemoryRange, 2 * kMostVariableMtrrs + 2> ranges_;
  size_t count_ = 1;
};

// The registers for `map`, in the first slots. EFI_OUT_OF_RESOURCES when it takes more than `allowed`;
// EFI_BUFFER_TOO_SMALL when the map is too ragged for the search's 16 KiB of stack.
Result<VariableMtrrs> SolveVariableMtrrs(const CacheMap& map, size_t allowed);

size_t CountUsedMtrrs(const VariableMtrrs& mtrrs);

// The default type and the variable registers for a whole address space.
struct CachePlan {
  CacheType default_type;
  VariableMtrrs mtrrs;
  uint64_t uncached_ram;  // RAM that the registers could not make write-back: 0 unless they are too few.
};

// Demands are ranges of RAM, to be write-back, and of MMIO, to be uncachable; where they overlap, MMIO wins. The rest
// of the address space may be either. Below 1 MiB the fixed registers rule, so the demands there are of no weight.
// The plan takes the fewest registers, at most `preferred` if it can, which leaves the others to the operating system,
// and otherwise at most `most`. MMIO is never write-back: if even `most` cannot describe all the RAM as well, RAM gives
// up its smallest blocks until the rest fits. EFI_OUT_OF_RESOURCES when the demands are too many to map.
Result<CachePlan> PlanCacheTypes(std::span<const MemoryRange> demands, unsigned address_bits, size_t preferred,
                                 size_t most);

// The same plan by the search alone, which PlanCacheTypes spares where the shape of the demands decides it.
Result<CachePlan> SearchCachePlan(std::span<const MemoryRange> demands, unsigned address_bits, size_t preferred,
                                  size_t most);

}  // namespace lumvo::pei::inline lib
