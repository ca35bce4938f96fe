// Decides where the BARs and the bridges' windows go. Nothing here touches a device.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "uefi/types.h"

namespace lumvo::firmware_core::devices::pci {

// What a bridge forwards through each of its three windows.
enum class Space : uint8_t { kIo, kMemory, kPrefetchable };
inline constexpr std::array kSpaces = {Space::kIo, Space::kMemory, Space::kPrefetchable};

struct Range {
  uint64_t base;
  uint64_t size;

  constexpr uint64_t Last() const { return base + size - 1; }
};

// Indexed by Space.
using Windows = std::array<Range, kSpaces.size()>;

inline constexpr uint8_t kRootBus = 0;

// A BAR, or a bridge's window.
struct Resource {
  uint8_t bus;  // The one that its function is on.
  uint8_t device;
  uint8_t function;
  Space space;
  uint16_t offset;                   // Of its register.
  uint8_t flags;                     // The low bits of a BAR.
  std::optional<uint8_t> secondary;  // For a window, the bus behind it.
  uint64_t size;                     // For a window, at first the least that it should have.
  uint64_t alignment;                // For a window, at first its granularity.
  std::optional<uint64_t> address;   // None when there was no room, or nothing needs the window.
};

// Sizes the windows and gives everything an address. The resources must be in the order in which a walk from the root
// finds them, with a bridge's windows before what is behind it.
void LayOut(std::span<Resource> resources, const Windows& root);

}  // namespace lumvo::firmware_core::devices::pci
