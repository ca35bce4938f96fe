// The images of an option ROM: every driver found lies within the ROM, in the order of the images.
#include "shell/commands/debug/devices/option_rom.h"

#include "tests/fuzz/fuzz.h"

using namespace lumvo;
using namespace lumvo::shell::commands::debug::devices;

FUZZ(input) {
  const Result<RomContents> contents = WalkOptionRom(input);
  if (!contents) return;
  std::optional<size_t> previous;
  for (const RomDriverImage& driver : contents->drivers) {
    tests::Require(!driver.bytes.empty() && driver.bytes.data() >= input.data() &&
                   driver.bytes.data() + driver.bytes.size() <= input.data() + input.size());
    tests::Require(!previous || driver.index > *previous);
    previous = driver.index;
  }
}
