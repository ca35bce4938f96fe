// Streams of IPv4 pieces into one reassembly table: each record of the input is a piece of one of four datagrams, at
// any offset and length, with or without more to follow, and some seconds passing. Whatever comes, the table stays in
// its bounds, and a datagram that it gives is whole, with a header that says so.
#include "base/net/checksum.h"
#include "network/ipv4/reassembly.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

using network::ipv4::Ipv4ReassemblyTable;
using network::ipv4::Ipv4ReceiveInfo;

namespace {

// A record: the datagram (low two bits) and whether it is the last piece (bit 2), whether a second passes first
// (bit 3); the offset in units of eight bytes; the length.
struct [[gnu::packed]] PieceRecord {
  uint8_t control;
  uint16_t offset_units;
  uint16_t length;
};

void CheckWhole(const PacketBuffer& joined) {
  uint8_t header_bytes[Ipv4Header::kMaximumSize];
  const uint32_t size = std::min<uint32_t>(joined.total_size, sizeof(header_bytes));
  Require(CopyPacketBytes(joined, 0, MutableBytes(header_bytes).first(size)) == size);
  ByteReader reader(Bytes(header_bytes).first(size));
  const auto header = Ipv4Header::Parse(reader);
  Require(header.has_value() && !header->IsFragment() && header->total_length == joined.total_size);
  Require(ChecksumBlock(Bytes(header_bytes).first(header->HeaderLength())) == 0xFFFF);
  Require(header->total_length - header->HeaderLength() ==
          Ipv4ReceiveInfo::Of(const_cast<PacketBuffer&>(joined)).length);
}

}  // namespace

FUZZ(input) {
  static constexpr uint8_t kOptions[] = {0x94, 0x04, 0x00, 0x00};
  static uint8_t payload[0x10000];
  Ipv4ReassemblyTable table;
  ByteReader reader(input);
  while (const auto record = reader.Read<PieceRecord>()) {
    if ((record->control & 0x08) != 0) table.Tick();
    Ipv4Header header;
    header.identification = record->control & 0x03;
    header.protocol = kIpProtocolUdp;
    header.source = 0xC0000201;
    header.destination = 0xC0000205;
    header.options = (record->control & 0x10) != 0 ? Bytes(kOptions) : Bytes();
    const bool last = (record->control & 0x04) != 0;
    header.flags = last ? 0 : Ipv4Header::kMoreFragments;
    header.fragment_offset = record->offset_units & 0x1FFF;
    const uint32_t length = std::min<uint32_t>(record->length, 2000);

    auto piece = AllocatePacketBuffer(length + 1);
    Require(piece.has_value());
    const auto space = ReservePacketSpace(**piece, length, PacketEnd::kTail);
    Require(space.has_value());
    MemoryMove(*space, Bytes(payload).first(length));
    Ipv4ReceiveInfo& info = Ipv4ReceiveInfo::Of(**piece);
    info.start = header.FragmentOffsetInBytes();
    info.length = length;
    if (const auto joined = table.AddFragment(header, std::move(*piece))) CheckWhole(**joined);
    Require(table.DatagramCount() <= Ipv4ReassemblyTable::kMaximumDatagrams);
    Require(table.HeldBytes() <= Ipv4ReassemblyTable::kMaximumHeldBytes);
  }
}

}  // namespace lumvo::tests
