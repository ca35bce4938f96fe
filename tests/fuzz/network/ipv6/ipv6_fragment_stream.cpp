// Streams of IPv6 fragments into one reassembly table: each record is a fragment of one of four datagrams, at any
// offset and length, first or not, last or not, with seconds passing between. Whatever comes, the table stays in its
// bounds, and a datagram that it gives is whole: its header says its length and names what followed the fragment
// header.
#include "network/ipv6/reassembly.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

using network::ipv6::Ipv6FragmentInfo;
using network::ipv6::Ipv6ReassemblyTable;

namespace {

// A record: the datagram (low two bits), whether it is the last fragment (bit 2), whether a second passes first
// (bit 3), whether destination options travel in front (bit 4); the offset in units of eight bytes; the length.
struct [[gnu::packed]] FragmentRecord {
  uint8_t control;
  uint16_t offset_units;
  uint16_t length;
};

constexpr uint8_t kUdp = 17;

void CheckWhole(const PacketBuffer& joined) {
  uint8_t header[48];
  Require(joined.total_size >= 40);
  const uint32_t size = std::min<uint32_t>(joined.total_size, sizeof(header));
  Require(CopyPacketBytes(joined, 0, MutableBytes(header).first(size)) == size);
  Require((uint32_t{header[4]} << 8 | header[5]) == joined.total_size - 40);
  Require(header[6] == kUdp || (header[6] == 60 && size == sizeof(header) && header[40] == kUdp));
}

}  // namespace

FUZZ(input) {
  static uint8_t payload[0x10000];
  Ipv6ReassemblyTable table;
  ByteReader reader(input);
  while (const auto record = reader.Read<FragmentRecord>()) {
    if ((record->control & 0x08) != 0) table.Tick([](const PacketBuffer& frame) { Require(frame.total_size >= 40); });
    uint8_t front[48] = {0x60};
    const bool options = (record->control & 0x10) != 0;
    front[6] = options ? 60 : 44;
    front[40] = 44;
    front[41] = 0;
    const uint32_t start = (record->offset_units & 0x1FFF) * 8U;
    const Ipv6FragmentInfo info{.identification = record->control & 0x03U,
                                .start = start,
                                .more = (record->control & 0x04) == 0,
                                .next_header = kUdp,
                                .front = Bytes(front).first(options ? 48 : 40),
                                .former_header_position = options ? 40U : 6U};
    const uint32_t length = std::min<uint32_t>(record->length, 2000);
    auto data = AllocatePacketBuffer(length + 1);
    Require(data.has_value());
    const auto space = ReservePacketSpace(**data, length, PacketEnd::kTail);
    Require(space.has_value());
    MemoryMove(*space, Bytes(payload).first(length));
    Packet frame;
    if (start == 0) {
      auto copy = AllocatePacketBuffer(sizeof(front));
      Require(copy.has_value());
      MemoryMove(*ReservePacketSpace(**copy, sizeof(front), PacketEnd::kTail), Bytes(front));
      frame = std::move(*copy);
    }
    if (const auto joined = table.AddFragment(info, std::move(*data), std::move(frame))) CheckWhole(**joined);
    Require(table.DatagramCount() <= Ipv6ReassemblyTable::kMaximumDatagrams);
    Require(table.HeldBytes() <= Ipv6ReassemblyTable::kMaximumHeldBytes);
  }
}

}  // namespace lumvo::tests
