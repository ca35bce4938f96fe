// How an image that runs before there is a console talks to its test.
#pragma once

#include "base/image/image.h"
#include "base/machine/io.h"
#include "base/print/format.h"

namespace lumvo::tests {

template <class... Arguments>
void Report(AsciiFormat<Arguments...> format, const Arguments&... arguments) {
  constexpr uint16_t kCom1 = 0x3F8;
  constexpr uint16_t kLineStatus = kCom1 + 5;
  constexpr uint8_t kTransmitterReady = 0x20;
  char line[160];
  for (const char character : std::span(line, FormatAsciiV(line, format.text, {arguments...}))) {
    while ((ReadPort8(kLineStatus) & kTransmitterReady) == 0) continue;
    WritePort8(kCom1, character);
  }
}

inline void EndQemu() {
  constexpr uint16_t kExitPort = 0xF4;
  WritePort8(kExitPort, 0);
}

}  // namespace lumvo::tests
