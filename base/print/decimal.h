// Numbers in decimal without the formatter, for the few texts that a boot writes at every start: the formatter would
// otherwise be translated in each image for them alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace lumvo::inline base {

// Writes the number's digits, without leading zeros, at the start of the text and returns their count; with too
// little room it writes nothing and returns 0.
template <class Char, size_t kExtent>
size_t WriteDecimal(uint64_t value, std::span<Char, kExtent> text) {
  constexpr size_t kMostDigits = 20;  // Of a 64-bit number.
  Char reversed[kMostDigits];
  size_t count = 0;
  do {
    reversed[count++] = static_cast<Char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  if (count > text.size()) return 0;
  for (size_t index = 0; index < count; ++index) text[index] = reversed[count - 1 - index];
  return count;
}

}  // namespace lumvo::inline base
