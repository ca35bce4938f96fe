// What the IP layers' reassembly tables may hold, so that a flood of fragments cannot take the pool, and what a held
// fragment counts against it.
#pragma once

#include <algorithm>

#include "base/net/link_headers.h"
#include "base/net/packet_buffer.h"

namespace lumvo::network::common {

inline constexpr uint32_t kReassemblyMaximumDatagrams = 64;
inline constexpr uint64_t kReassemblyMaximumHeldBytes = 256 * 1024;

// A received frame waits in a receive buffer that holds the link's largest frame, however short the frame is, so a
// flood of tiny pieces in short frames pins a whole buffer for each.
inline constexpr uint64_t kLargestEthernetPayload = 1500;
inline constexpr uint64_t kReceiveBufferSize = EthernetHeader::kTaggedSize + kLargestEthernetPayload;

// The blocks that a held fragment pins: the whole frame that it came in, and at least its receive buffer.
inline uint64_t PinnedBytesOf(const PacketBuffer& fragment) {
  return std::max({fragment.vector != nullptr ? uint64_t{fragment.vector->length} : 0, uint64_t{fragment.total_size},
                   kReceiveBufferSize});
}

}  // namespace lumvo::network::common
