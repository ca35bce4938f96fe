// The glyph table, in the order of the characters.
#include "firmware_core/devices/screen/font.h"

#include <algorithm>

namespace lumvo::firmware_core::devices::screen {

const Glyph* FindGlyph(CHAR16 c) {
  static constexpr Glyph kGlyphs[] = {
#include "firmware_core/devices/screen/glyphs.inc"
  };
  const Glyph* found = std::ranges::lower_bound(kGlyphs, c, {}, &Glyph::character);
  return found != std::end(kGlyphs) && found->character == c ? found : nullptr;
}

}  // namespace lumvo::firmware_core::devices::screen
