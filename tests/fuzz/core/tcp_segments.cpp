// Segments from a peer, however formed, into an established connection, between reads, writes and ticks of the
// clock: the parser never reads outside the segment, and the connection keeps its books (what is readable fits the
// buffer, nothing is acknowledged that was not written) and sends only segments that parse and fit its size.
//
// The input is records of a kind byte, a length byte and that many bytes. Kind 0 is a segment whose checksum is made
// to hold, its sequence and acknowledgment counted from the two sides' first numbers; 1 moves the clock; 2 reads;
// 3 writes and sends; 4 is a segment as it stands, checksum and all; 5 closes.
#include <algorithm>
#include <array>

#include "base/net/checksum.h"
#include "firmware_core/network/tcp/connection.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {

using namespace firmware_core::network::tcp;

namespace {

constexpr uint32_t kOurIss = 0x10, kPeerIss = 0x7000;
constexpr uint16_t kMss = 536;
constexpr uint16_t kPseudoSum = 0x1234;

class CheckingOutput final : public SegmentOutput {
 public:
  void SendSegment(MutableBytes header, Bytes first, Bytes second) override {
    ByteReader reader(header);
    const auto parsed = TcpHeader::Parse(reader);
    Require(parsed.has_value() && reader.AtEnd());
    Require(first.size() + second.size() <= kMss);
  }
};

PacketFragment FragmentOf(Bytes bytes) {
  return {static_cast<uint32_t>(bytes.size()), const_cast<uint8_t*>(bytes.data())};
}

void Feed(TcpConnection& connection, MutableBytes bytes, bool relative, TcpTime now) {
  if (relative && bytes.size() >= TcpHeader::kMinimumSize) {
    // Numbers near the peer's own make the segment land in or about the window.
    const auto add = [&](size_t offset, uint32_t base) {
      uint32_t value = 0;
      for (size_t index = 0; index < 4; ++index) value = value << 8 | bytes[offset + index];
      value += base;
      for (size_t index = 0; index < 4; ++index)
        bytes[offset + index] = static_cast<uint8_t>(value >> (24 - 8 * index));
    };
    add(4, kPeerIss + 1);
    add(8, kOurIss + 1);
    bytes[0] = 0;
    bytes[1] = 80;
    bytes[2] = 0xC0;
    bytes[3] = 0x00;
    bytes[kTcpChecksumOffset] = bytes[kTcpChecksumOffset + 1] = 0;
    const uint16_t field = ChecksumField(CombineChecksums(kPseudoSum, ChecksumBlock(bytes)));
    MemoryMove(bytes.subspan(kTcpChecksumOffset, 2), BytesOf(field));
  }
  const PacketFragment fragments[] = {FragmentOf(Bytes(bytes).first(bytes.size() / 2)),
                                      FragmentOf(Bytes(bytes).subspan(bytes.size() / 2))};
  const auto segment = ReadSegment(fragments, bytes.size(), kPseudoSum);
  if (!segment) return;
  Require(segment->payload.offset >= TcpHeader::kMinimumSize && segment->payload.offset <= TcpHeader::kMaximumSize);
  Require(segment->payload.offset + segment->payload.length == bytes.size());
  if (segment->header.destination_port == 0xC000 && segment->header.source_port == 80)
    connection.Receive(*segment, now);
}

}  // namespace

FUZZ(input) {
  static const Machine machine({.console = false});
  CheckingOutput output;
  TcpConnection connection(output);
  TcpTime now = 1000;
  const TcpSettings settings{.receive_buffer = 8192, .send_buffer = 8192, .maximum_segment = kMss};
  if (!connection.Open(settings, 0xC000, 80, kOurIss, now)) return;
  TcpHeader syn_ack{.source_port = 80,
                    .destination_port = 0xC000,
                    .sequence = kPeerIss,
                    .acknowledgment = kOurIss + 1,
                    .flags = TcpHeader::kSyn | TcpHeader::kAck,
                    .window = 4096,
                    .maximum_segment = kMss,
                    .window_scale = 1};
  std::array<uint8_t, TcpHeader::kLargestWritten> syn_bytes{};
  syn_ack.Write(syn_bytes);
  const PacketFragment syn_fragment = FragmentOf(Bytes(syn_bytes).first(syn_ack.HeaderLength()));
  connection.Receive(
      {.header = syn_ack, .payload = {.fragments = std::span(&syn_fragment, 1), .offset = 0, .length = 0}}, now);

  std::array<uint8_t, 300> scratch{};
  std::array<uint8_t, 4096> data{};
  ByteReader reader(input);
  while (reader.Remaining() >= 2) {
    const uint8_t kind = *reader.Read<uint8_t>() % 6;
    const uint8_t length = *reader.Read<uint8_t>();
    const Bytes body = reader.Take(std::min<size_t>(length, reader.Remaining())).value_or(Bytes{});
    switch (kind) {
      case 0:
      case 4: {
        const MutableBytes bytes = MutableBytes(scratch).first(body.size());
        MemoryMove(bytes, body);
        Feed(connection, bytes, kind == 0, now);
        break;
      }
      case 1:
        now += static_cast<uint64_t>(body.empty() ? 1 : body[0]) * 10;
        connection.Tick(now);
        break;
      case 2: {
        const size_t before = connection.Readable();
        const size_t read = connection.Read(MutableBytes(data).first(body.empty() ? 1 : body[0] * 16));
        Require(read <= before && connection.Readable() == before - read);
        break;
      }
      case 3:
        Require(connection.Write(Bytes(data).first(body.empty() ? 1 : body[0] * 16)) <= data.size());
        connection.Push(now);
        break;
      default: connection.Close(now); break;
    }
    Require(connection.Readable() <= settings.receive_buffer);
    Require(connection.Acknowledged() <= connection.Written());
    Require(connection.Written() - connection.Acknowledged() <= settings.send_buffer);
  }
}

}  // namespace lumvo::tests
