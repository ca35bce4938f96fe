// The guest's low RAM and its two flash units, at their own addresses in this process.
#pragma once

#include "base/memory/bytes.h"
#include "base/memory/sizes.h"
#include "uefi/lumvo/fixed_areas.h"

namespace lumvo::tests {

// Zeroed, and only one at a time.
class GuestMemory {
 public:
  static constexpr FixedArea kRam{kResetPageTablesArea.base, kGiB - kResetPageTablesArea.base};

  GuestMemory();
  GuestMemory(const GuestMemory&) = delete;
  ~GuestMemory();
};

inline MutableBytes BytesIn(const FixedArea& area) { return MutableBytesAt(PointerAt(area.base), area.size); }

}  // namespace lumvo::tests
