// The console modes of setup and of a boot, and the switch between them.
#pragma once

#include "base/result/result.h"

namespace lumvo::setup::pages {

struct ConsoleMode {
  uint32_t rows = 0;
  uint32_t columns = 0;
  uint32_t vertical_resolution = 0;
  uint32_t horizontal_resolution = 0;
};

// Taken once, when a page starts: the boot's half is what the console had then.
struct DisplayModeSet {
  static DisplayModeSet Capture();

  ConsoleMode boot;
  ConsoleMode setup;
};

// EFI_UNSUPPORTED, and the console unchanged, when it has no such mode. After a change of the graphics mode the
// console drivers are started again, so that they take the new size.
Result<void> ApplyDisplayMode(const DisplayModeSet& modes, bool setup_mode);

}  // namespace lumvo::setup::pages
