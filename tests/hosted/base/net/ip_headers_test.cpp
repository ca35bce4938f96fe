// The IPv4 and IPv6 header records against captured headers, and the headers that they refuse.
#include "base/net/ip_headers.h"

#include "base/net/checksum.h"
#include "tests/hosted/base/net/refused_headers.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

// An IGMP report to 224.0.0.22 with the router-alert option, and the DNS query's header of the checksum tests.
const auto kIgmpHeader = BytesOfHex("46c000200000400001024257c0a80102e000001694040000");
const auto kUdpHeader = BytesOfHex("45000039123440004011a52cc0a80102c0a80101");
const auto kIcmpv6Header =
    BytesOfHex("60a12345000d3afffe800000000000000000000000000001fe80000000000000505400fffe123456");

TEST(Ipv4Header, ParsesCapturedHeadersAndWritesThemBack) {
  for (const auto& captured : {kIgmpHeader, kUdpHeader}) {
    std::vector<uint8_t> bytes = captured;
    bytes.push_back(0x99);  // The datagram's first byte stays unread.
    ByteReader reader(bytes);
    const Ipv4Header header = Must(Ipv4Header::Parse(reader));
    EXPECT_EQ(reader.Remaining(), 1U);
    EXPECT_EQ(header.HeaderLength(), captured.size());
    EXPECT_TRUE(header.DontFragment());
    EXPECT_FALSE(header.IsFragment());

    std::vector<uint8_t> written(Ipv4Header::kMaximumSize);
    ByteWriter writer(written);
    ASSERT_OK(header.Write(writer));
    EXPECT_EQ(ToVector(Must(writer.Finish())), captured);
  }
  ByteReader reader(kIgmpHeader);
  const Ipv4Header igmp = Must(Ipv4Header::Parse(reader));
  EXPECT_EQ(igmp.type_of_service, 0xC0);
  EXPECT_EQ(igmp.time_to_live, 1);
  EXPECT_EQ(igmp.protocol, kIpProtocolIgmp);
  EXPECT_EQ(igmp.source, 0xC0A80102U);
  EXPECT_EQ(igmp.destination, 0xE0000016U);
  EXPECT_EQ(ToVector(igmp.options), BytesOfHex("94040000"));
}

TEST(Ipv4Header, KeepsFragmentFieldsAndComputesTheChecksum) {
  const Ipv4Header fragment{.total_length = 1500,
                            .identification = 0xBEEF,
                            .flags = Ipv4Header::kMoreFragments,
                            .fragment_offset = 185,
                            .time_to_live = 64,
                            .protocol = kIpProtocolIcmp,
                            .checksum = 0x1111,
                            .source = 0x0A00020F,
                            .destination = 0x0A000202};
  uint8_t bytes[Ipv4Header::kMinimumSize];
  ByteWriter writer(bytes);
  ASSERT_OK(fragment.Write(writer));
  EXPECT_EQ(ChecksumBlock(bytes), 0xFFFF);
  ByteReader reader(bytes);
  const Ipv4Header parsed = Must(Ipv4Header::Parse(reader));
  EXPECT_EQ(parsed.FragmentOffsetInBytes(), 1480U);
  EXPECT_TRUE(parsed.MoreFragments() && parsed.IsFragment() && !parsed.DontFragment());
  EXPECT_EQ(parsed.identification, 0xBEEF);

  const uint8_t odd_options[] = {1, 1};
  Ipv4Header bad = fragment;
  bad.options = odd_options;
  EXPECT_STATUS(bad.Write(writer), EFI_INVALID_PARAMETER);
  bad = fragment;
  bad.total_length = 19;
  EXPECT_STATUS(bad.Write(writer), EFI_INVALID_PARAMETER);
}

TEST(Ipv4Header, RefusesHostileHeaders) {
  const RefusedHeader cases[] = {
      {"version 6", 0, 0x65, 24, EFI_INVALID_PARAMETER},
      {"header of 16 bytes", 0, 0x44, 24, EFI_INVALID_PARAMETER},
      {"header of 28 bytes in 24", 0, 0x47, 24, EFI_END_OF_FILE},
      {"header of 60 bytes in a datagram of 32", 0, 0x4F, 24, EFI_INVALID_PARAMETER},
      {"options cut", 0, 0x46, 23, EFI_END_OF_FILE},
      {"total shorter than the header", 3, 23, 24, EFI_INVALID_PARAMETER},
      {"fixed part cut", 0, 0x46, 19, EFI_END_OF_FILE},
  };
  ExpectRefused<Ipv4Header>(kIgmpHeader, cases);
}

TEST(Ipv4Options, ValidOnlyWhenEveryOptionLiesInside) {
  struct Case {
    const char* name;
    std::string_view options;
    bool received, sent;
  };
  const Case cases[] = {
      {"none", "", true, true},
      {"router alert", "94040000", true, true},
      {"no operations, then the end and anything", "010100ff", true, true},
      {"a length byte past the end", "0101019a", false, false},
      {"a length past the end", "940600", false, false},
      {"a length below two", "9401", false, false},
      {"record route, room for two", "070b04000000000000000001", true, true},
      {"record route, pointer past its room", "070b100000000000000000", false, false},
      {"record route, pointer not on a word", "070b05000000000000000000", false, false},
      {"record route of a partial address", "0709040000000000000000", false, false},
      {"loose source route, completed", "83070800000000", true, false},
      {"loose source route, not begun", "83070400000000", false, true},
      {"strict source route, half way", "890b080000000000000000", false, false},
      {"a route without its pointer", "8302", false, false},
  };
  for (const Case& test : cases) {
    const auto options = BytesOfHex(test.options);
    EXPECT_EQ(IsValidIp4Options(options, Ipv4OptionsUse::kReceived), test.received) << test.name;
    EXPECT_EQ(IsValidIp4Options(options, Ipv4OptionsUse::kSent), test.sent) << test.name;
  }
}

TEST(Ipv4Options, PiecesAfterTheFirstKeepOnlyTheCopiedOnes) {
  // No operation, a timestamp (not copied), a loose source route (copied), the end, and what follows it.
  const auto options = BytesOfHex(
      "01"
      "440c05000000000000000000"
      "83070400000000"
      "00"
      "ffff");
  uint8_t buffer[Ipv4Header::kMaximumSize];
  EXPECT_EQ(ToVector(Must(CopyIp4OptionsForPiece(options, true, buffer))), BytesOfHex("01"
                                                                                      "440c05000000000000000000"
                                                                                      "83070400000000"));
  EXPECT_EQ(ToVector(Must(CopyIp4OptionsForPiece(options, false, buffer))), BytesOfHex("01"
                                                                                       "83070400000000"));
  EXPECT_EQ(ToVector(Must(CopyIp4OptionsForPiece(BytesOfHex("8307040000000000"), false, buffer))),
            BytesOfHex("8307040000000000"));
  EXPECT_EQ(ToVector(Must(CopyIp4OptionsForPiece(BytesOfHex("0183070400000000"), true, buffer))),
            BytesOfHex("0183070400000000"));
  EXPECT_EQ(Must(CopyIp4OptionsForPiece(BytesOfHex("440c0500000000000000000000"), false, buffer)).size(), 0U);
  EXPECT_STATUS(CopyIp4OptionsForPiece(options, true, std::span(buffer).first(16)), EFI_BUFFER_TOO_SMALL);
  EXPECT_STATUS(CopyIp4OptionsForPiece(BytesOfHex("01018309"), false, buffer), EFI_INVALID_PARAMETER);
}

TEST(Ipv6Header, ParsesACapturedHeaderAndWritesItBack) {
  ByteReader reader(kIcmpv6Header);
  const Ipv6Header header = Must(Ipv6Header::Parse(reader));
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(header.traffic_class, 0x0A);
  EXPECT_EQ(header.flow_label, 0x12345U);
  EXPECT_EQ(header.payload_length, 13);
  EXPECT_EQ(header.next_header, kIpProtocolIcmpv6);
  EXPECT_EQ(header.hop_limit, 255);
  EXPECT_EQ(header.destination.Addr[15], 0x56);

  uint8_t bytes[Ipv6Header::kSize];
  ByteWriter writer(bytes);
  header.Write(writer);
  EXPECT_EQ(ToVector(Must(writer.Finish())), kIcmpv6Header);

  std::vector<uint8_t> wrong_version = kIcmpv6Header;
  wrong_version[0] = 0x40;
  ByteReader wrong(wrong_version);
  EXPECT_STATUS(Ipv6Header::Parse(wrong), EFI_INVALID_PARAMETER);
  ByteReader cut(Bytes(kIcmpv6Header).first(39), EFI_END_OF_FILE);
  EXPECT_STATUS(Ipv6Header::Parse(cut), EFI_END_OF_FILE);
}

}  // namespace
}  // namespace lumvo::tests
