// The few glyphs that the front page adds to the system font: the first seven letters of the Hebrew alphabet.
#pragma once

#include "base/containers/buffer.h"

namespace lumvo::setup::app {

Result<Buffer> BuildHebrewFontPackage();

}  // namespace lumvo::setup::app
