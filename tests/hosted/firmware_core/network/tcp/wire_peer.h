// A TCP peer played by the test against one connection: it records what the connection sends, parsed back, and
// hands it segments built from a header and bytes, with the options a peer may send.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "base/memory/byte_writer.h"
#include "firmware_core/network/tcp/connection.h"
#include "tests/support/check.h"

namespace lumvo::tests {

using firmware_core::network::tcp::ReceivedSegment;
using firmware_core::network::tcp::SegmentOutput;
using firmware_core::network::tcp::TcpHeader;

struct SentSegment {
  TcpHeader header;
  std::vector<uint8_t> payload;
  bool Has(uint8_t flag) const { return header.Has(flag); }
};

class RecordingOutput final : public SegmentOutput {
 public:
  void SendSegment(MutableBytes header, Bytes first, Bytes second) override {
    ByteReader reader(header);
    SentSegment segment{.header = Must(TcpHeader::Parse(reader)), .payload = {}};
    EXPECT_TRUE(reader.AtEnd());
    segment.payload.insert(segment.payload.end(), first.begin(), first.end());
    segment.payload.insert(segment.payload.end(), second.begin(), second.end());
    sent.push_back(std::move(segment));
  }

  std::deque<SentSegment> sent;
};

// A segment as the peer sends it, its payload in one piece that the holder keeps alive.
struct PeerSegment {
  ReceivedSegment View() const {
    piece = {static_cast<uint32_t>(payload.size()), const_cast<uint8_t*>(payload.data())};
    return {.header = header, .payload = {.pieces = std::span(&piece, 1), .offset = 0, .length = payload.size()}};
  }

  TcpHeader header;
  std::vector<uint8_t> payload;
  mutable PacketFragment piece{};
};

inline std::vector<uint8_t> PatternBytes(size_t count, size_t start = 0) {
  std::vector<uint8_t> bytes(count);
  for (size_t index = 0; index < count; ++index)
    bytes[index] = static_cast<uint8_t>((start + index) * 7 + (start + index) / 251);
  return bytes;
}

}  // namespace lumvo::tests
