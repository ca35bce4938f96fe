// Reassembly: pieces in any order, overlaps clipped, duplicates and empty pieces dropped, the joined header rewritten,
// and the bounds on age, number and memory that keep a flood of pieces from taking the pool.
#include "network/ipv4/reassembly.h"

#include <numeric>

#include "base/net/checksum.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using network::ipv4::Ipv4ReassemblyTable;
using network::ipv4::Ipv4ReceiveInfo;

constexpr uint32_t kSource = 0xC0000201;       // 192.0.2.1
constexpr uint32_t kDestination = 0xC0000205;  // 192.0.2.5

// A datagram of numbered bytes, cut into pieces at will.
struct Datagram {
  explicit Datagram(uint32_t size, uint16_t identification = 7) : identification(identification), bytes(size) {
    std::iota(bytes.begin(), bytes.end(), uint8_t{1});
  }

  Ipv4Header HeaderOf(uint32_t start, bool more) const {
    Ipv4Header header;
    header.identification = identification;
    header.protocol = kIpProtocolUdp;
    header.time_to_live = 64;
    header.source = kSource;
    header.destination = kDestination;
    header.flags = more ? Ipv4Header::kMoreFragments : 0;
    header.fragment_offset = static_cast<uint16_t>(start / Ipv4Header::kFragmentUnit);
    return header;
  }

  // Bytes [start, start + length) as a piece; the last piece of the datagram has more-fragments clear.
  // The piece lies in a block of frame bytes, as a piece of a received frame does.
  std::optional<Packet> Add(Ipv4ReassemblyTable& table, uint32_t start, uint32_t length, bool last = false,
                            uint32_t frame = 0) {
    Packet piece = Must(AllocatePacketBuffer(std::max({frame, length, 1u})));
    MutableBytes space = Must(ReservePacketSpace(*piece, length, PacketEnd::kTail));
    MemoryMove(space, Bytes(bytes).subspan(start, length));
    Ipv4ReceiveInfo& info = Ipv4ReceiveInfo::Of(*piece);
    info.start = start;
    info.length = length;
    info.link_flags = start;  // Marks the piece, to see whose information the whole carries.
    return table.AddFragment(HeaderOf(start, !last), std::move(piece));
  }

  uint16_t identification;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> ContentOf(const PacketBuffer& packet) {
  std::vector<uint8_t> content(packet.total_size);
  CopyPacketBytes(packet, 0, content);
  return content;
}

// The joined datagram: its header rewritten for the whole, its payload the original bytes.
void ExpectWhole(const Packet& joined, const Datagram& datagram) {
  const std::vector<uint8_t> content = ContentOf(*joined);
  ASSERT_EQ(content.size(), Ipv4Header::kMinimumSize + datagram.bytes.size());
  ByteReader reader(content);
  const Ipv4Header header = Must(Ipv4Header::Parse(reader));
  EXPECT_EQ(header.total_length, content.size());
  EXPECT_FALSE(header.IsFragment());
  EXPECT_EQ(header.identification, datagram.identification);
  EXPECT_EQ(ChecksumBlock(Bytes(content).first(Ipv4Header::kMinimumSize)), 0xFFFF);
  EXPECT_EQ(std::vector<uint8_t>(content.begin() + Ipv4Header::kMinimumSize, content.end()), datagram.bytes);
  const Ipv4ReceiveInfo& info = Ipv4ReceiveInfo::Of(*joined);
  EXPECT_EQ(info.link_flags, 0u);  // The first piece's.
  EXPECT_EQ(info.length, datagram.bytes.size());
}

TEST(Reassembly, JoinsPiecesInAnyOrder) {
  const std::vector<std::vector<uint32_t>> orders = {{0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {2, 0, 1}};
  for (const auto& order : orders) {
    Ipv4ReassemblyTable table;
    Datagram datagram(4000);
    std::optional<Packet> joined;
    for (const uint32_t index : order) {
      ASSERT_FALSE(joined);
      const uint32_t start = index * 1480;
      joined = datagram.Add(table, start, std::min<uint32_t>(1480, 4000 - start), index == 2);
    }
    ASSERT_TRUE(joined);
    ExpectWhole(*joined, datagram);
    EXPECT_EQ(table.DatagramCount(), 0u);
    EXPECT_EQ(table.HeldBytes(), 0u);
  }
}

// What arrived first stands: a newcomer is clipped to the gaps; held pieces that it covers go.
TEST(Reassembly, ClipsOverlapsAndDropsRepeats) {
  Ipv4ReassemblyTable table;
  Datagram datagram(64);
  EXPECT_FALSE(datagram.Add(table, 8, 16));
  EXPECT_FALSE(datagram.Add(table, 8, 16));   // The same again.
  EXPECT_FALSE(datagram.Add(table, 8, 8));    // Inside.
  EXPECT_FALSE(datagram.Add(table, 16, 16));  // Overlaps the end: clipped to 24..32.
  EXPECT_FALSE(datagram.Add(table, 40, 8));
  EXPECT_FALSE(datagram.Add(table, 32, 24));  // Covers 40..48, which goes.
  const auto joined = datagram.Add(table, 0, 64, true);
  ASSERT_TRUE(joined);
  ExpectWhole(*joined, datagram);
  EXPECT_EQ(table.HeldBytes(), 0u);
}

TEST(Reassembly, DropsEmptyPiecesAndDatagramsPastTheLargestLength) {
  Ipv4ReassemblyTable table;
  Datagram datagram(65536);
  for (int repeat = 0; repeat < 100; ++repeat) EXPECT_FALSE(datagram.Add(table, 8, 0));
  EXPECT_EQ(table.DatagramCount(), 0u);
  // With its 20-byte header, a payload that ends at 65520 would pass 65535; one that ends at 65512 fits.
  EXPECT_FALSE(datagram.Add(table, 65512, 8, true));
  EXPECT_EQ(table.DatagramCount(), 0u);
  EXPECT_FALSE(datagram.Add(table, 65504, 8, true));
  EXPECT_EQ(table.DatagramCount(), 1u);
}

TEST(Reassembly, ATotalThatThePiecesDoNotMatchDropsTheDatagram) {
  Ipv4ReassemblyTable table;
  Datagram datagram(64);
  EXPECT_FALSE(datagram.Add(table, 0, 32));
  EXPECT_FALSE(datagram.Add(table, 40, 8, true));  // Says the datagram ends at 48.
  EXPECT_FALSE(datagram.Add(table, 48, 16));       // Reaches the total, but leaves a gap.
  EXPECT_EQ(table.DatagramCount(), 0u);
  EXPECT_EQ(table.HeldBytes(), 0u);
}

TEST(Reassembly, AnIncompleteDatagramLivesItsLifeAndNoLonger) {
  Ipv4ReassemblyTable table;
  Datagram datagram(64);
  EXPECT_FALSE(datagram.Add(table, 0, 32));
  for (uint32_t second = 1; second < Ipv4ReassemblyTable::kLife; ++second) table.Tick();
  EXPECT_EQ(table.DatagramCount(), 1u);
  table.Tick();
  EXPECT_EQ(table.DatagramCount(), 0u);
  EXPECT_EQ(table.HeldBytes(), 0u);
  EXPECT_FALSE(datagram.Add(table, 32, 32, true));
}

TEST(Reassembly, AFloodOfDatagramsKeepsTheNewest) {
  Ipv4ReassemblyTable table;
  std::vector<Datagram> datagrams;
  for (uint16_t id = 0; id < Ipv4ReassemblyTable::kMaximumDatagrams + 10; ++id) datagrams.emplace_back(64, id);
  for (Datagram& datagram : datagrams) EXPECT_FALSE(datagram.Add(table, 0, 32));
  EXPECT_EQ(table.DatagramCount(), Ipv4ReassemblyTable::kMaximumDatagrams);
  // The oldest went; the newest completes.
  EXPECT_FALSE(datagrams.front().Add(table, 32, 32, true));
  const auto joined = datagrams.back().Add(table, 32, 32, true);
  ASSERT_TRUE(joined);
  ExpectWhole(*joined, datagrams.back());
}

TEST(Reassembly, HeldMemoryStaysBounded) {
  Ipv4ReassemblyTable table;
  std::vector<Datagram> datagrams;
  for (uint16_t id = 0; id < 8; ++id) datagrams.emplace_back(65000, id);
  for (Datagram& datagram : datagrams) {
    for (uint32_t start = 0; start < 64000; start += 8000) EXPECT_FALSE(datagram.Add(table, start, 8000));
    EXPECT_LE(table.HeldBytes(), Ipv4ReassemblyTable::kMaximumHeldBytes);
  }
  EXPECT_LT(table.DatagramCount(), 8u);
  const auto joined = datagrams.back().Add(table, 64000, 1000, true);
  ASSERT_TRUE(joined);
  ExpectWhole(*joined, datagrams.back());
}

// Tiny pieces pin the frames that they came in, and each frame a receive buffer of the link's largest frame, however
// short it is: one datagram of them cannot hold more than the bound either.
TEST(Reassembly, TinyPiecesOfOneDatagramCannotPinThePool) {
  struct Case {
    uint32_t frame;
  };
  // A whole frame, and the shortest one that the wire carries.
  for (const Case& row : {Case{1514}, Case{60}}) {
    SCOPED_TRACE(row.frame);
    Ipv4ReassemblyTable table;
    Datagram datagram(65528);
    constexpr uint32_t kLargestFrame = 1500;
    uint32_t held = 0;
    for (uint32_t start = 0; start < 65000; start += 16, ++held) {
      EXPECT_FALSE(datagram.Add(table, start, 8, false, row.frame));
      if (table.DatagramCount() == 0) break;
    }
    EXPECT_EQ(table.DatagramCount(), 0u) << "the datagram was never dropped";
    EXPECT_LE(held, Ipv4ReassemblyTable::kMaximumHeldBytes / kLargestFrame + 1);
    EXPECT_EQ(table.HeldBytes(), 0u);
  }
}

}  // namespace
}  // namespace lumvo::tests
