// The registers of the real-time clock and its battery-backed memory.
#pragma once

#include "base/machine/io.h"

namespace lumvo::inline base {

inline constexpr uint16_t kCmosIndexPort = 0x70;
inline constexpr uint16_t kCmosDataPort = 0x71;

inline uint8_t ReadCmosRegister(uint8_t index) {
  WritePort8(kCmosIndexPort, index);
  return ReadPort8(kCmosDataPort);
}

inline void WriteCmosRegister(uint8_t index, uint8_t value) {
  WritePort8(kCmosIndexPort, index);
  WritePort8(kCmosDataPort, value);
}

}  // namespace lumvo::inline base
