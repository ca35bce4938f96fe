// The placing of BARs and bridge windows.
#include <random>

#include "base/memory/sizes.h"
#include "firmware_core/devices/pci/layout.h"
#include "tests/support/check.h"

namespace lumvo::firmware_core::devices::pci {
namespace {

// Lays out random trees of buses and checks the result by rules, not against fixed addresses.
// AddBus fills one flat list, going down into each bridge's bus as it adds it; LayOut then sets
// addresses in that list, and the test compares neighbours and windows.
void AddBus(std::vector<Resource>& resources, uint8_t bus, uint8_t& last_bus, std::mt19937& random) {
  for (size_t count = 1 + random() % 5; count > 0; --count) {
    const uint64_t size = Bit(12 + random() % 14);
    resources.push_back({.bus = bus, .space = Space::kMemory, .size = size, .alignment = size});
    if (random() % 3 != 0 || last_bus == 8) continue;
    resources.push_back({.bus = bus, .space = Space::kMemory, .secondary = ++last_bus, .alignment = kMiB});
    // The new number is passed twice: by value as the bus to fill, and by reference as the counter
    // that keeps numbers unique throughout the tree.
    AddBus(resources, last_bus, last_bus, random);
  }
}

TEST(PciLayout, WhatIsPlacedIsAlignedApartAndInsideItsWindow) {
  // The default seed gives the same trees in every run.
  std::mt19937 random;
  size_t left_out = 0;
  for (int round = 0; round < 200; ++round) {
    const bool roomy = round % 2 == 0;
    // Odd rounds have only 40 MiB, so that some resources find no place; roomy rounds must place
    // everything.
    const Range root{2 * kGiB + kMiB, roomy ? 2 * kGiB - kMiB : 40 * kMiB};
    std::vector<Resource> resources;
    uint8_t last_bus = kRootBus;
    AddBus(resources, kRootBus, last_bus, random);
    LayOut(resources, {Range{}, root, Range{}});

    for (const Resource& resource : resources) {
      ASSERT_TRUE(resource.address || !roomy);
      left_out += resource.address ? 0 : 1;
      if (!resource.address) continue;
      const Range own{*resource.address, resource.size};
      Range window = root;
      for (const Resource& other : resources) {
        // value() throws if something was placed behind a bridge that was not.
        if (other.secondary == resource.bus) window = {other.address.value(), other.size};
        if (&other == &resource || other.bus != resource.bus || !other.address) continue;
        ASSERT_TRUE(own.Last() < *other.address || *other.address + other.size <= own.base);
      }
      ASSERT_TRUE(IsAligned(own.base, resource.secondary ? kMiB : own.size));
      ASSERT_TRUE(window.base <= own.base && own.Last() <= window.Last());
    }
  }
  EXPECT_GT(left_out, 0U);
}

}  // namespace
}  // namespace lumvo::firmware_core::devices::pci
