// What the IP layers' reassembly tables may hold, so that a flood of fragments cannot take the pool, and what a held
// fragment counts against it.
#pragma once

#include <algorithm>

#include "base/net/packet_buffer.h"

namespace lumvo::network::common {

inline constexpr uint32_t kReassemblyMaximumDatagrams = 64;
inline constexpr uint64_t kReassemblyMaximumHeldBytes = 256 * 1024;

// The blocks that a held fragment pins, which for a fragment of a received frame is the whole frame.
inline uint64_t PinnedBytesOf(const PacketBuffer& fragment) {
  return std::max<uint64_t>(fragment.vector != nullptr ? fragment.vector->length : 0, fragment.total_size);
}

}  // namespace lumvo::network::common
