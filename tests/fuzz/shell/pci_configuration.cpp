// A function's configuration space as a device might give it: both capability walks end, inside the space.
#include "shell/commands/debug/memory/configuration_space.h"
#include "tests/fuzz/fuzz.h"

using namespace lumvo;
using namespace lumvo::shell::commands::debug::memory;

FUZZ(input) {
  const ConfigurationSpace space(input.first(std::min(input.size(), kExtendedSpaceSize)));
  if (const std::optional<uint8_t> express = space.FindExpressCapability()) {
    // A capability lies beyond the 64-byte standard header, is aligned to four bytes and begins
    // with its ID, 0x10 for PCI Express.
    tests::Require(*express >= 0x40 && *express % 4 == 0 && space.Read<uint8_t>(*express) == 0x10);
  }
  ExtendedCapabilityWalk walk(space);
  size_t steps = 0;
  while (const std::optional<ExtendedCapability> capability = walk.Next()) {
    // With at most one step for each dword of the space, a list that links back to itself must
    // still end.
    tests::Require(++steps <= kExtendedSpaceSize / sizeof(uint32_t));
    tests::Require(capability->offset >= kHeaderSpaceSize && space.Read<uint32_t>(capability->offset).has_value());
    // An oversized length must be cut to what is left: at offset 0x100 of 4096 bytes, that is
    // 3840.
    tests::Require(space.Clip(capability->offset, SIZE_MAX).size() == space.View().size() - capability->offset);
  }
}
