// CRC-32, a byte at a time from a table made by the compiler.
#include "base/memory/crc32.h"

#include <array>

namespace lumvo::inline base {
namespace {

constexpr uint32_t kReflectedPolynomial = 0xEDB88320;

constexpr auto kRemainders = [] {
  std::array<uint32_t, 256> remainders{};
  for (uint32_t byte = 0; byte < remainders.size(); ++byte) {
    uint32_t remainder = byte;
    for (int bit = 0; bit < 8; ++bit) remainder = remainder >> 1 ^ (remainder & 1 ? kReflectedPolynomial : 0);
    remainders[byte] = remainder;
  }
  return remainders;
}();

}  // namespace

uint32_t Crc32(Bytes bytes, uint32_t so_far) {
  uint32_t crc = ~so_far;
  for (const uint8_t byte : bytes) crc = crc >> 8 ^ kRemainders[static_cast<uint8_t>(crc ^ byte)];
  return ~crc;
}

}  // namespace lumvo::inline base
