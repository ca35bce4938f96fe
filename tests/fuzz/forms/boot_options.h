// The boot options that the setup fuzzers start from, and what must hold of them whatever keys were pressed: options
// may go, but never twice, and the order never names one that is not there.
#pragma once

#include "base/device_path/handles.h"
#include "boot/option_store.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

inline void WriteThreeBootOptions() {
  using namespace boot;
  const uint16_t numbers[] = {1, 2, 3};
  for (const uint16_t number : numbers) {
    const DevicePath path = BuildPathToFile(nullptr, u"\\loader.efi").value();
    const auto option = InitLoadOptionRecord(number, LoadOptionKind::kBoot, LOAD_OPTION_ACTIVE, u"Option", path);
    Require(option && WriteLoadOptionVariable(*option));
  }
  Require(WriteOptionOrder(LoadOptionKind::kBoot, numbers).has_value());
}

inline void RequireSoundBootOrder() {
  using namespace boot;
  const auto order = ReadOptionOrder(LoadOptionKind::kBoot);
  Require(order.has_value());
  Vector<uint16_t> seen;
  for (const uint16_t number : *order) {
    Require(!seen.Contains(number) && ReadLoadOptionVariable(LoadOptionKind::kBoot, number).has_value());
    Require(seen.Append(number).has_value());
  }
}

}  // namespace lumvo::tests
