// A function's configuration space as it was read: the header region, and for a PCI Express function the extended
// space too. The device chose the offsets in it, so every read and walk stays inside what was read.
#pragma once

#include <algorithm>
#include <array>
#include <optional>

#include "base/memory/bytes.h"

namespace lumvo::shell::commands::debug::memory {

inline constexpr size_t kHeaderSpaceSize = 0x100;
inline constexpr size_t kExtendedSpaceSize = 0x1000;

class ConfigurationSpace {
 public:
  explicit ConfigurationSpace(Bytes bytes) : bytes_(bytes) {}

  Bytes View() const { return bytes_; }

  // Nothing when any of its bytes lies outside.
  template <std::unsigned_integral T>
  std::optional<T> Read(size_t offset) const {
    if (offset > bytes_.size() || sizeof(T) > bytes_.size() - offset) return std::nullopt;
    return Load<T>(bytes_, offset);
  }

  // The bytes that are there of the range.
  Bytes Clip(size_t offset, size_t size) const;

  // The offset of the PCI Express capability in the list that the header points to.
  std::optional<uint8_t> FindExpressCapability() const;

 private:
  Bytes bytes_;
};

struct ExtendedCapability {
  uint16_t offset;
  uint16_t id;
  uint8_t version;
};

// The list of extended capabilities from 0x100, which ends at an empty header, a next offset of 0 or one outside the
// extended space, and at any offset that it has reached before.
class ExtendedCapabilityWalk {
 public:
  explicit ExtendedCapabilityWalk(const ConfigurationSpace& space) : space_(space) {}

  std::optional<ExtendedCapability> Next();

 private:
  static constexpr size_t kHeaderSize = sizeof(uint32_t);

  const ConfigurationSpace& space_;
  size_t next_ = kHeaderSpaceSize;
  std::array<bool, kExtendedSpaceSize / kHeaderSize> visited_{};
};

}  // namespace lumvo::shell::commands::debug::memory
