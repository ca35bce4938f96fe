// The UDP header against datagrams built byte by byte: its length against the datagram, and the checksum rules.
#include "base/net/udp_header.h"

#include "base/net/checksum.h"
#include "base/net/ip_headers.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

// A DNS query from 192.168.1.2:49152 to 192.168.1.1:53; and from 10.0.2.15:1234 to 10.0.2.2:5678 two bytes whose
// checksum comes out 0, so that it is sent as 0xFFFF.
const auto kDnsQuery = BytesOfHex("c00000350029c5e8abcd0100000100000000000003777777076578616d706c6503636f6d0000010001");
const auto kZeroSum = BytesOfHex("04d2162e000affffccc9");

uint16_t Pseudo(uint32_t source, uint32_t destination, const UdpHeader& header) {
  return SumIpv4PseudoHeader(source, destination, kIpProtocolUdp, header.length);
}

TEST(UdpHeader, ParsesADatagramAndChecksItsSum) {
  ByteReader reader(kDnsQuery);
  const UdpHeader header = Must(UdpHeader::Parse(reader, kDnsQuery.size()));
  EXPECT_EQ(reader.Position(), UdpHeader::kSize);
  EXPECT_EQ(header.source_port, 49152);
  EXPECT_EQ(header.destination_port, 53);
  EXPECT_EQ(header.PayloadLength(), 33U);
  const uint16_t payload_sum = ChecksumBlock(reader.Rest());
  EXPECT_TRUE(header.HasValidChecksum(Pseudo(0xC0A80102, 0xC0A80101, header), payload_sum));
  EXPECT_FALSE(header.HasValidChecksum(Pseudo(0xC0A80103, 0xC0A80101, header), payload_sum));
  EXPECT_EQ(header.ComputeChecksum(Pseudo(0xC0A80102, 0xC0A80101, header), payload_sum), 0xC5E8);

  uint8_t written[UdpHeader::kSize];
  ByteWriter writer(written);
  ASSERT_OK(header.Write(writer));
  EXPECT_EQ(ToVector(Must(writer.Finish())), std::vector(kDnsQuery.begin(), kDnsQuery.begin() + 8));
}

TEST(UdpHeader, AComputedZeroGoesOutAsAllOnesAndAZeroFieldMeansNone) {
  ByteReader reader(kZeroSum);
  UdpHeader header = Must(UdpHeader::Parse(reader, kZeroSum.size()));
  const uint16_t pseudo = Pseudo(0x0A00020F, 0x0A000202, header);
  const uint16_t payload_sum = ChecksumBlock(reader.Rest());
  EXPECT_EQ(header.ComputeChecksum(pseudo, payload_sum), 0xFFFF);
  EXPECT_TRUE(header.HasValidChecksum(pseudo, payload_sum));

  header.checksum = UdpHeader::kNoChecksum;
  EXPECT_TRUE(header.HasValidChecksum(pseudo, payload_sum ^ 0x5555));
  header.checksum = 0x1234;
  EXPECT_FALSE(header.HasValidChecksum(pseudo, payload_sum));
}

TEST(UdpHeader, TheLengthLiesBetweenTheHeaderAndTheDatagram) {
  struct Case {
    const char* name;
    uint16_t length;
    size_t datagram_size;
    EFI_STATUS status;
  };
  const Case cases[] = {
      {"the header alone", 8, 41, EFI_SUCCESS},
      {"padding behind the datagram", 41, 46, EFI_SUCCESS},
      {"below the header", 7, 41, EFI_INVALID_PARAMETER},
      {"zero", 0, 41, EFI_INVALID_PARAMETER},
      {"a byte past the datagram", 42, 41, EFI_INVALID_PARAMETER},
      {"giant", 0xFFFF, 41, EFI_INVALID_PARAMETER},
  };
  for (const Case& test : cases) {
    std::vector<uint8_t> bytes = kDnsQuery;
    bytes[4] = static_cast<uint8_t>(test.length >> 8);
    bytes[5] = static_cast<uint8_t>(test.length);
    ByteReader reader(bytes);
    EXPECT_STATUS(UdpHeader::Parse(reader, test.datagram_size), test.status) << test.name;
  }
  ByteReader cut(Bytes(kDnsQuery).first(7), EFI_END_OF_FILE);
  EXPECT_STATUS(UdpHeader::Parse(cut, 41), EFI_END_OF_FILE);
  uint8_t written[UdpHeader::kSize];
  ByteWriter writer(written);
  EXPECT_STATUS(UdpHeader{.length = 7}.Write(writer), EFI_INVALID_PARAMETER);
}

}  // namespace
}  // namespace lumvo::tests
