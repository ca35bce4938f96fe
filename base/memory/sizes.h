// Arithmetic on sizes, alignments and bits.
#pragma once

#include "uefi/types.h"

namespace lumvo::inline base {

inline constexpr uint64_t kKiB = 1024;
inline constexpr uint64_t kMiB = 1024 * kKiB;
inline constexpr uint64_t kGiB = 1024 * kMiB;

constexpr uint64_t DivideRoundingUp(uint64_t value, uint64_t unit) { return value / unit + (value % unit != 0); }

// The alignment is a power of two.
constexpr uint64_t AlignDown(uint64_t value, uint64_t alignment) { return value & ~(alignment - 1); }
constexpr uint64_t AlignUp(uint64_t value, uint64_t alignment) { return AlignDown(value + alignment - 1, alignment); }
constexpr bool IsAligned(uint64_t value, uint64_t alignment) { return AlignDown(value, alignment) == value; }

constexpr uint64_t PagesFor(uint64_t size) { return DivideRoundingUp(size, EFI_PAGE_SIZE); }

constexpr uint64_t Bit(unsigned index) { return uint64_t{1} << index; }

// Bits high down to low of a value, both included, moved to the bottom.
constexpr uint64_t BitField(uint64_t value, unsigned high, unsigned low) {
  return value >> low & UINT64_MAX >> (63 - (high - low));
}

}  // namespace lumvo::inline base
