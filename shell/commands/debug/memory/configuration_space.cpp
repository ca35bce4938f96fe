// The two capability lists.
#include "shell/commands/debug/memory/configuration_space.h"

#include "base/memory/sizes.h"
#include "uefi/industry/pci.h"

namespace lumvo::shell::commands::debug::memory {
namespace {

constexpr uint8_t kHeaderLayoutMask = 0x7F;
constexpr uint16_t kCardBusCapabilityPointer = 0x14;
constexpr uint8_t kFirstCapabilityOffset = 0x40;
constexpr uint16_t kNoExtendedCapability = 0xFFFF;
constexpr size_t kLastExtendedHeader = kExtendedSpaceSize - sizeof(uint32_t);

std::optional<uint16_t> CapabilityPointerOffset(const ConfigurationSpace& space) {
  const uint16_t status = space.Read<uint16_t>(PCI_PRIMARY_STATUS_OFFSET).value_or(0);
  if ((status & PCI_STATUS_CAPABILITY) == 0) return std::nullopt;
  switch (space.Read<uint8_t>(PCI_HEADER_TYPE_OFFSET).value_or(0) & kHeaderLayoutMask) {
    case PCI_HEADER_TYPE_DEVICE:
    case PCI_HEADER_TYPE_BRIDGE: return PCI_CAPABILITY_POINTER_OFFSET;
    case PCI_HEADER_TYPE_CARDBUS: return kCardBusCapabilityPointer;
    default: return std::nullopt;
  }
}

}  // namespace

Bytes ConfigurationSpace::Clip(size_t offset, size_t size) const {
  if (offset >= bytes_.size()) return {};
  return bytes_.subspan(offset, std::min(size, bytes_.size() - offset));
}

std::optional<uint8_t> ConfigurationSpace::FindExpressCapability() const {
  const std::optional<uint16_t> pointer_offset = CapabilityPointerOffset(*this);
  if (!pointer_offset) return std::nullopt;
  // A list can only visit each of its possible places once; more steps than that mean a loop.
  constexpr size_t kMostSteps = (kHeaderSpaceSize - kFirstCapabilityOffset) / sizeof(uint32_t);
  uint8_t pointer = Read<uint8_t>(*pointer_offset).value_or(0);
  for (size_t step = 0; step < kMostSteps && pointer >= kFirstCapabilityOffset && pointer % sizeof(uint32_t) == 0;
       ++step) {
    const auto id = Read<uint8_t>(pointer);
    const auto next = Read<uint8_t>(pointer + 1U);
    if (!id || !next) break;
    if (*id == PCI_CAPABILITY_ID_EXPRESS) return pointer;
    if (*next == pointer) break;
    pointer = *next;
  }
  return std::nullopt;
}

std::optional<ExtendedCapability> ExtendedCapabilityWalk::Next() {
  if (next_ < kHeaderSpaceSize || next_ > kLastExtendedHeader || visited_[next_ / kHeaderSize]) return std::nullopt;
  visited_[next_ / kHeaderSize] = true;
  const auto header = space_.Read<uint32_t>(next_);
  if (!header) return std::nullopt;
  const ExtendedCapability found{.offset = static_cast<uint16_t>(next_),
                                 .id = static_cast<uint16_t>(BitField(*header, 15, 0)),
                                 .version = static_cast<uint8_t>(BitField(*header, 19, 16))};
  if (found.id == 0 || found.version == 0 || found.id == kNoExtendedCapability) return std::nullopt;
  next_ = BitField(*header, 31, 20);
  return found;
}

}  // namespace lumvo::shell::commands::debug::memory
