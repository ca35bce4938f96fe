// The screen's font: Terminus, converted when the firmware is built.
#pragma once

#include "uefi/types.h"

namespace lumvo::firmware_core::devices::screen {

struct Glyph {
  static constexpr size_t kWidth = 8;
  static constexpr size_t kHeight = 16;

  CHAR16 character;
  uint8_t rows[kHeight];  // The leftmost pixel is the top bit.
};

// Null for a character that the font lacks.
const Glyph* FindGlyph(CHAR16 c);

}  // namespace lumvo::firmware_core::devices::screen
