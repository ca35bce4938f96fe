// The cores of the byte-range routines, on the processor's repeated string instructions.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumvo::inline base {

// Correct for overlapping ranges.
inline void MemoryCopyCore(void* destination, const void* source, size_t length) {
  auto* to = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  if (to == from) return;
  if (reinterpret_cast<uintptr_t>(to) - reinterpret_cast<uintptr_t>(from) < length) {
    to += length - 1;
    from += length - 1;
    asm volatile("std; rep movsb; cld" : "+D"(to), "+S"(from), "+c"(length) : : "memory");
    return;
  }
  size_t words = length / sizeof(uint64_t);
  size_t rest = length % sizeof(uint64_t);
  asm volatile("rep movsq" : "+D"(to), "+S"(from), "+c"(words) : : "memory");
  asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(rest) : : "memory");
}

inline void MemoryFillCore(void* buffer, uint8_t value, size_t length) {
  constexpr uint64_t kOneInEachByte = 0x0101'0101'0101'0101;
  size_t words = length / sizeof(uint64_t);
  size_t rest = length % sizeof(uint64_t);
  asm volatile("rep stosq" : "+D"(buffer), "+c"(words) : "a"(value * kOneInEachByte) : "memory");
  asm volatile("rep stosb" : "+D"(buffer), "+c"(rest) : "a"(value) : "memory");
}

inline void MemoryFill16Core(void* buffer, uint16_t value, size_t count) {
  asm volatile("rep stosw" : "+D"(buffer), "+c"(count) : "a"(value) : "memory");
}

// The difference of the first unequal bytes, or 0.
inline int MemoryCompareCore(const void* first, const void* second, size_t length) {
  if (length == 0 || first == second) return 0;
  const auto* a = static_cast<const uint8_t*>(first);
  const auto* b = static_cast<const uint8_t*>(second);
  asm volatile("repe cmpsb" : "+S"(a), "+D"(b), "+c"(length) : : "memory", "cc");
  return a[-1] - b[-1];
}

}  // namespace lumvo::inline base
