// Reassembly: fragments in any order, overlaps clipped, a second first fragment and one at a start already held
// dropped, empty and over-long ones dropped, the joined header rewritten, and the bounds of age, number and memory.
#include "network/ipv6/reassembly.h"

#include <gtest/gtest.h>

#include <numeric>

#include "network/ipv6/receive_info.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

using network::ipv6::Ipv6FragmentInfo;
using network::ipv6::Ipv6ReassemblyTable;

constexpr uint8_t kUdp = 17, kFragment = 44, kDestinationOptions = 60;
constexpr EFI_IPv6_ADDRESS kSource{{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
constexpr EFI_IPv6_ADDRESS kDestination{{0x20, 0x01, 0x0D, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}};

Packet PacketOf(Bytes bytes) {
  Packet packet = Must(AllocatePacketBuffer(static_cast<uint32_t>(bytes.size()) + 1));
  MemoryMove(Must(ReservePacketSpace(*packet, static_cast<uint32_t>(bytes.size()), PacketEnd::kTail)), bytes);
  return packet;
}

std::vector<uint8_t> BytesOfPacket(const PacketBuffer& packet) {
  std::vector<uint8_t> bytes(packet.total_size);
  CopyPacketBytes(packet, 0, bytes);
  return bytes;
}

// A datagram of numbered bytes behind a header and, if asked, destination options that travel in front.
struct Datagram {
  explicit Datagram(uint32_t size, uint32_t identification = 7, bool options = false)
      : identification(identification), data(size) {
    std::iota(data.begin(), data.end(), uint8_t{1});
    front.assign(40, 0);
    front[0] = 0x60;
    front[6] = options ? kDestinationOptions : kFragment;
    if (options) front.insert(front.end(), {kFragment, 0, 1, 4, 0, 0, 0, 0});
  }

  std::optional<Packet> Add(Ipv6ReassemblyTable& table, uint32_t start, uint32_t length, bool last = false) {
    Ipv6FragmentInfo info{.source = kSource,
                          .destination = kDestination,
                          .identification = identification,
                          .start = start,
                          .more = !last,
                          .next_header = kUdp,
                          .front = front,
                          .former_header_position = front.size() > 40 ? 40U : 6U};
    Packet frame = start == 0 ? PacketOf(front) : Packet();
    return table.AddFragment(info, PacketOf(Bytes(data).subspan(start, length)), std::move(frame));
  }

  uint32_t identification;
  std::vector<uint8_t> data;
  std::vector<uint8_t> front;
};

void ExpectWhole(const Datagram& datagram, const std::optional<Packet>& joined) {
  ASSERT_TRUE(joined.has_value());
  const auto bytes = BytesOfPacket(**joined);
  const size_t front = datagram.front.size();
  ASSERT_EQ(bytes.size(), front + datagram.data.size());
  EXPECT_EQ((bytes[4] << 8 | bytes[5]), front - 40 + datagram.data.size());
  // The byte that named the fragment header now names what followed it.
  EXPECT_EQ(bytes[front > 40 ? 40 : 6], kUdp);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + static_cast<ptrdiff_t>(front), bytes.end()), datagram.data);
}

TEST(Ipv6Reassembly, JoinsFragmentsInAnyOrderAndRewritesTheHeader) {
  Ipv6ReassemblyTable table;
  Datagram datagram(3000);
  EXPECT_FALSE(datagram.Add(table, 2000, 1000, true).has_value());
  EXPECT_FALSE(datagram.Add(table, 1000, 1000).has_value());
  ExpectWhole(datagram, datagram.Add(table, 0, 1000));
  EXPECT_EQ(table.DatagramCount(), 0U);

  // Behind destination options, the fragment header's byte is in them.
  Datagram behind(64, 8, true);
  EXPECT_FALSE(behind.Add(table, 0, 32).has_value());
  ExpectWhole(behind, behind.Add(table, 32, 32, true));
}

TEST(Ipv6Reassembly, ClipsOverlapsAndDropsWhatWouldLoseData) {
  Ipv6ReassemblyTable table;
  Datagram datagram(48);
  EXPECT_FALSE(datagram.Add(table, 0, 16).has_value());
  // A second first fragment, and a longer one at a start already held, go before anything changes.
  EXPECT_FALSE(datagram.Add(table, 0, 24).has_value());
  EXPECT_FALSE(datagram.Add(table, 16, 8).has_value());
  EXPECT_FALSE(datagram.Add(table, 16, 24).has_value());
  // This one overlaps the held [16, 24) and [0, 16): clipped to what is missing.
  EXPECT_FALSE(datagram.Add(table, 8, 32).has_value());
  ExpectWhole(datagram, datagram.Add(table, 40, 8, true));
}

TEST(Ipv6Reassembly, DropsEmptyOddAndOverlongFragments) {
  Ipv6ReassemblyTable table;
  Datagram datagram(0x10008);
  EXPECT_FALSE(datagram.Add(table, 8, 0).has_value());
  EXPECT_FALSE(datagram.Add(table, 8, 12).has_value());             // Not the last, and not whole units.
  EXPECT_FALSE(datagram.Add(table, 0xFFF8, 16, true).has_value());  // Ends past 65535.
  EXPECT_EQ(table.DatagramCount(), 0U);
  EXPECT_EQ(table.HeldBytes(), 0U);
}

TEST(Ipv6Reassembly, ExpiresOnTheSixtyFirstSecondWithTheFirstFrame) {
  Ipv6ReassemblyTable table;
  Datagram first(64, 1);
  Datagram later(64, 2);
  EXPECT_FALSE(first.Add(table, 0, 32).has_value());
  EXPECT_FALSE(later.Add(table, 32, 32, true).has_value());
  size_t expired = 0;
  const auto tick = [&] {
    table.Tick([&](const PacketBuffer& frame) {
      ++expired;
      EXPECT_EQ(BytesOfPacket(frame), first.front);
    });
  };
  for (uint32_t second = 1; second < Ipv6ReassemblyTable::kLife; ++second) tick();
  EXPECT_EQ(table.DatagramCount(), 2U);
  tick();
  EXPECT_EQ(table.DatagramCount(), 0U);
  EXPECT_EQ(expired, 1U);  // Only a datagram whose first fragment came is told of.
}

TEST(Ipv6Reassembly, KeepsToItsBoundsByDroppingTheOldest) {
  Ipv6ReassemblyTable table;
  for (uint32_t id = 0; id < Ipv6ReassemblyTable::kMaximumDatagrams + 10; ++id) {
    Datagram datagram(64, id);
    EXPECT_FALSE(datagram.Add(table, 32, 32, true).has_value());
  }
  EXPECT_EQ(table.DatagramCount(), Ipv6ReassemblyTable::kMaximumDatagrams);
  for (uint32_t id = 100; id < 400; ++id) {
    Datagram datagram(1200, id);
    EXPECT_FALSE(datagram.Add(table, 8, 1192, true).has_value());
    EXPECT_LE(table.HeldBytes(), Ipv6ReassemblyTable::kMaximumHeldBytes);
  }
  // The newest are those kept: the last one completes.
  Datagram newest(1200, 399);
  ExpectWhole(newest, newest.Add(table, 0, 8));
}

}  // namespace
}  // namespace lumvo::tests
