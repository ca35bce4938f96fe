// Packs resources into windows: sizes from the leaves up, then addresses from the root down.
#include "firmware_core/devices/pci/layout.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "base/memory/sizes.h"

namespace lumvo::firmware_core::devices::pci {
namespace {

struct Packing {
  uint64_t size = 0;
  uint64_t alignment = 0;
};

// Places one bus's share of a space in a range, largest alignment first so that no gaps arise. What does not fit is
// left without an address.
Packing Pack(std::span<Resource> resources, uint8_t bus, Space space, Range range) {
  const auto belongs = [&](const Resource& resource) {
    return resource.bus == bus && resource.space == space && resource.size != 0;
  };
  uint64_t alignments = 0;
  for (Resource& resource : resources) {
    if (!belongs(resource)) continue;
    alignments |= resource.alignment;
    resource.address.reset();
  }
  Packing packing;
  for (uint64_t alignment; (alignment = std::bit_floor(alignments)) != 0; alignments -= alignment) {
    for (Resource& resource : resources) {
      if (!belongs(resource) || resource.alignment != alignment) continue;
      const uint64_t offset = AlignUp(range.base + packing.size, alignment) - range.base;
      if (offset > range.size || resource.size > range.size - offset) continue;
      resource.address = range.base + offset;
      packing = {offset + resource.size, std::max(packing.alignment, alignment)};
    }
  }
  return packing;
}

}  // namespace

void LayOut(std::span<Resource> resources, const Windows& root) {
  for (auto window = resources.rbegin(); window != resources.rend(); ++window) {
    if (!window->secondary) continue;
    const Range most = {0, root[std::to_underlying(window->space)].size};
    const Packing needed = Pack(resources, *window->secondary, window->space, most);
    window->size = AlignUp(std::max(window->size, needed.size), window->alignment);
    window->alignment = std::max(window->alignment, needed.alignment);
  }
  for (const Space space : kSpaces) Pack(resources, kRootBus, space, root[std::to_underlying(space)]);
  for (const Resource& window : resources) {
    if (!window.secondary) continue;
    Pack(resources, *window.secondary, window.space, window.address ? Range{*window.address, window.size} : Range{});
  }
}

}  // namespace lumvo::firmware_core::devices::pci
