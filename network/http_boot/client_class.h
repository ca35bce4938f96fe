// What HTTP boot tells DHCP servers of itself, over both versions: an HTTP client of architecture 16, on an interface
// that counts as a UNDI of version 3.0, as no network interface identifier says otherwise here.
#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "base/text/text.h"

namespace lumvo::network::http_boot {

inline constexpr uint16_t kArchitectureX64Http = 16;
inline constexpr uint8_t kClientInterface[] = {1, 3, 0};  // Type, major and minor version.
inline constexpr uint8_t kClientArchitecture[] = {kArchitectureX64Http >> 8, kArchitectureX64Http & 0xFF};
inline constexpr size_t kClassIdentifierLength = 33;

// Exactly the width's decimal digits of the value, with leading zeros; higher digits are dropped.
constexpr void WriteFixedDecimal(uint32_t value, std::span<char> destination) {
  for (size_t index = destination.size(); index-- > 0;) {
    destination[index] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// "HTTPClient:Arch:00016:UNDI:003000", unterminated.
constexpr std::array<char, kClassIdentifierLength> HttpClientClassIdentifier() {
  constexpr AsciiText kPattern = "HTTPClient:Arch:xxxxx:UNDI:003000";
  constexpr AsciiText kArchitectureAt = "HTTPClient:Arch:";
  constexpr size_t kArchitectureDigits = 5;
  std::array<char, kClassIdentifierLength> identifier{};
  std::ranges::copy(kPattern, identifier.begin());
  WriteFixedDecimal(kArchitectureX64Http, std::span(identifier).subspan(kArchitectureAt.size(), kArchitectureDigits));
  return identifier;
}

}  // namespace lumvo::network::http_boot
