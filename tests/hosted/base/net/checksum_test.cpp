// The Internet checksum over bytes, over packets split anywhere, and with the pseudo headers, against packets written
// out by hand with their checksums.
#include "base/net/checksum.h"

#include <random>

#include "base/net/address.h"
#include "base/net/ip_headers.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

// A DNS query for example.com from 192.168.1.2 port 53535 to 192.168.1.1, in its IPv4 header and UDP datagram.
const auto kIpv4Header = BytesOfHex("45000039123440004011a52cc0a80102c0a80101");
const auto kUdpDatagram = BytesOfHex("d11f00350025c1621a2b01000001000000000000076578616d706c6503636f6d0000010001");
// An echo request from fe80::1 to fe80::5054:ff:fe12:3456 with the data "lumvo".
const auto kIcmpv6Echo = BytesOfHex("8000b509010200016c756d766f");
const EFI_IPv6_ADDRESS kIcmpv6Source{{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
const EFI_IPv6_ADDRESS kIcmpv6Destination{{0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0x50, 0x54, 0, 0xFF, 0xFE, 0x12, 0x34, 0x56}};

// The sum of 16-bit words in network order, one at a time.
uint16_t WordByWordSum(Bytes bytes) {
  uint64_t sum = 0;
  for (size_t index = 0; index < bytes.size(); index += 2) {
    sum += bytes[index] << 8 | (index + 1 < bytes.size() ? bytes[index + 1] : 0);
  }
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint16_t>(sum);
}

TEST(Checksum, SumsInMachineOrder) {
  EXPECT_EQ(ChecksumBlock(std::vector<uint8_t>{1, 2, 3}), 0x0204);
  // The worked example of the checksum's standard: the sum in network order is DDF2.
  EXPECT_EQ(std::byteswap(ChecksumBlock(BytesOfHex("0001f203f4f5f6f7"))), 0xDDF2);
  EXPECT_EQ(ChecksumBlock({}), 0);
  EXPECT_EQ(CombineChecksums(0xFFFF, 0x0001), 0x0001);
  EXPECT_EQ(CombineChecksums(0x8000, 0x8000), 0x0001);
}

TEST(Checksum, AgreesWithAWordByWordSumAtEveryLengthAndAlignment) {
  std::mt19937 random(3);
  std::vector<uint8_t> bytes(400);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  for (size_t start = 0; start < 9; ++start) {
    for (size_t length = 0; start + length <= bytes.size(); length += 7) {
      const Bytes piece = Bytes(bytes).subspan(start, length);
      ASSERT_EQ(std::byteswap(ChecksumBlock(piece)), WordByWordSum(piece)) << start << " " << length;
    }
  }
  // Long runs of ones would carry out of 32 bits many times over.
  const std::vector<uint8_t> ones(1 << 20, 0xFF);
  EXPECT_EQ(ChecksumBlock(ones), 0xFFFF);
  std::vector<uint8_t> almost = ones;
  almost.back() = 0xFE;
  EXPECT_EQ(ChecksumBlock(almost), std::byteswap(WordByWordSum(almost)));
}

TEST(Checksum, HoldsOverCapturedHeadersAndPseudoHeaders) {
  EXPECT_EQ(ChecksumBlock(kIpv4Header), 0xFFFF);
  const uint16_t udp_pseudo =
      SumIpv4PseudoHeader(0xC0A80102, 0xC0A80101, kIpProtocolUdp, static_cast<uint16_t>(kUdpDatagram.size()));
  EXPECT_EQ(CombineChecksums(ChecksumBlock(kUdpDatagram), udp_pseudo), 0xFFFF);
  const uint16_t icmp_pseudo = SumIpv6PseudoHeader(kIcmpv6Source, kIcmpv6Destination, kIpProtocolIcmpv6,
                                                   static_cast<uint32_t>(kIcmpv6Echo.size()));
  EXPECT_EQ(CombineChecksums(ChecksumBlock(kIcmpv6Echo), icmp_pseudo), 0xFFFF);

  // Computing the field with it zeroed gives the captured one.
  std::vector<uint8_t> unsent = kIcmpv6Echo;
  unsent[2] = unsent[3] = 0;
  const uint16_t field = ChecksumField(CombineChecksums(ChecksumBlock(unsent), icmp_pseudo));
  EXPECT_EQ(ToVector(BytesOf(field)), std::vector(kIcmpv6Echo.begin() + 2, kIcmpv6Echo.begin() + 4));
}

TEST(Checksum, OfAPacketSplitAnywhere) {
  std::vector<uint8_t> datagram = kUdpDatagram;
  const uint16_t whole = ChecksumBlock(datagram);
  for (uint32_t first = 0; first <= datagram.size(); ++first) {
    for (uint32_t second = first; second <= datagram.size(); ++second) {
      const PacketFragment fragments[] = {
          {first, datagram.data()},
          {second - first, datagram.data() + first},
          {0, datagram.data()},
          {static_cast<uint32_t>(datagram.size()) - second, datagram.data() + second},
      };
      const Packet packet = Must(WrapFragmentsWithHeader(fragments, 0, 0, SkipFragmentRelease, nullptr));
      ASSERT_EQ(ChecksumPacketBuffer(*packet), whole) << first << " " << second;
    }
  }
}

}  // namespace
}  // namespace lumvo::tests
