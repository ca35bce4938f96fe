// The names of PCI class codes: base classes, their subclasses and the programming interfaces of each.
#pragma once

#include "base/text/text.h"

namespace lumvo::shell::commands::debug::memory {

struct PciClassName {
  uint8_t code;
  Text name;
  std::span<const PciClassName> next = {};  // The level below.
};

// The base classes.
extern const std::span<const PciClassName> kPciClassNames;

// The three bytes of a function's class code, as they lie in its configuration space.
struct ClassCode {
  uint8_t interface;
  uint8_t subclass;
  uint8_t base_class;
};

// "base - subclass - interface", or without the interface; a level that is not known, and every level below it,
// is "UNDEFINED".
void PrintPciClassText(ClassCode code, bool with_interface);

}  // namespace lumvo::shell::commands::debug::memory
