// ICMPv4 and IGMP messages against messages built byte by byte: echoes, an error quoting a UDP datagram, reports and
// queries of each version, and the messages that they refuse.
#include "base/net/control_messages.h"

#include "base/net/checksum.h"
#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

// An echo request of identifier 0x1234, sequence 1 and 32 bytes of data; a port unreachable that quotes a DNS query's
// IPv4 header and UDP header.
const auto kEchoRequest =
    BytesOfHex("0800f3c812340001101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f");
const auto kPortUnreachable = BytesOfHex("03033ca20000000045000039123440004011a52cc0a80102c0a80101c000003500250000");
// A version-2 report for 224.0.0.251, a general query of 10 s, and a version-3 query for 239.1.2.3 from two sources.
const auto kIgmpReport = BytesOfHex("16000904e00000fb");
const auto kIgmpQuery = BytesOfHex("1164ee9b00000000");
const auto kIgmpV3Query = BytesOfHex("1114e764ef010203027d00020a0000010a000002");

std::vector<uint8_t> Written(const auto& message) {
  std::vector<uint8_t> bytes(128);
  ByteWriter writer(bytes);
  if constexpr (std::is_void_v<decltype(message.Write(writer))>) {
    message.Write(writer);
  } else {
    EXPECT_OK(message.Write(writer));
  }
  return ToVector(Must(writer.Finish()));
}

TEST(Icmp4Message, AnEchoRequestBecomesItsReply) {
  ByteReader reader(kEchoRequest);
  const Icmp4Message request = Must(Icmp4Message::Parse(reader));
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(request.Class(), Icmp4Class::kQuery);
  EXPECT_EQ(request.Identifier(), 0x1234);
  EXPECT_EQ(request.SequenceNumber(), 1);
  EXPECT_EQ(request.body.size(), 32U);
  EXPECT_FALSE(request.quoted.has_value());
  EXPECT_EQ(Written(request), kEchoRequest);

  Icmp4Message reply = request;
  reply.type = kIcmp4EchoReply;
  const auto bytes = Written(reply);
  EXPECT_EQ(ChecksumBlock(bytes), 0xFFFF);
  EXPECT_EQ(bytes[0], kIcmp4EchoReply);
  EXPECT_TRUE(std::equal(bytes.begin() + 4, bytes.end(), kEchoRequest.begin() + 4));
}

TEST(Icmp4Message, AnErrorCarriesTheQuotedHeaderAndPorts) {
  ByteReader reader(kPortUnreachable);
  const Icmp4Message error = Must(Icmp4Message::Parse(reader));
  EXPECT_EQ(error.Class(), Icmp4Class::kError);
  EXPECT_EQ(error.type, kIcmp4DestinationUnreachable);
  EXPECT_EQ(error.code, 3);
  ASSERT_TRUE(error.quoted.has_value());
  EXPECT_EQ(error.quoted->protocol, kIpProtocolUdp);
  EXPECT_EQ(error.quoted->source, 0xC0A80102U);
  EXPECT_EQ(error.quoted->destination, 0xC0A80101U);
  EXPECT_EQ(ToVector(error.quoted_payload), BytesOfHex("c000003500250000"));
  EXPECT_EQ(Written(error), kPortUnreachable);
}

TEST(Icmp4Message, ZeroChecksumsPassAndOthersAreChecked) {
  std::vector<uint8_t> unchecked = kEchoRequest;
  unchecked[2] = unchecked[3] = 0;
  ByteReader zero(unchecked);
  EXPECT_OK(Icmp4Message::Parse(zero));
  std::vector<uint8_t> flipped = kEchoRequest;
  flipped[20] ^= 1;
  ByteReader bad(flipped);
  EXPECT_STATUS(Icmp4Message::Parse(bad), EFI_CRC_ERROR);
}

TEST(Icmp4Message, RefusesHostileMessages) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Checksums are zeroed, so that only the shape is judged.
  const Case cases[] = {
      {"empty", {}},
      {"a type of no class", BytesOfHex("0600000000000000")},
      {"a type above 16", BytesOfHex("1100000000000000")},
      {"an echo cut in its header", BytesOfHex("08000000123400")},
      {"an error without the quoted header", BytesOfHex("0303000000000000450000391234400040110000c0a80102c0a801")},
      {"an error quoting another version", BytesOfHex("0303000000000000650000391234400040110000c0a80102c0a80101")},
      {"an error quoting a header longer than the quote",
       BytesOfHex("0303000000000000460000391234400040110000c0a80102c0a80101")},
  };
  for (const Case& test : cases) {
    ByteReader reader(test.bytes);
    EXPECT_STATUS(Icmp4Message::Parse(reader), EFI_INVALID_PARAMETER) << test.name;
    EXPECT_EQ(reader.Position(), 0U) << test.name;
  }
  EXPECT_EQ(ClassifyIcmp4Type(kIcmp4TimestampReply), Icmp4Class::kInvalid);
  EXPECT_EQ(ClassifyIcmp4Type(kIcmp4Redirect), Icmp4Class::kError);
}

TEST(IgmpMessage, ReadsReportsAndQueriesOfEachVersion) {
  ByteReader report_reader(kIgmpReport);
  const IgmpMessage report = Must(IgmpMessage::Parse(report_reader));
  EXPECT_EQ(report.type, kIgmpV2MembershipReport);
  EXPECT_EQ(report.group, 0xE00000FBU);
  EXPECT_EQ(Written(report), kIgmpReport);

  ByteReader query_reader(kIgmpQuery);
  const IgmpMessage query = Must(IgmpMessage::Parse(query_reader));
  EXPECT_EQ(query.max_response_time, 100);
  EXPECT_EQ(query.group, 0U);
  EXPECT_FALSE(query.IsVersion1Query());
  EXPECT_TRUE((IgmpMessage{.type = kIgmpMembershipQuery}).IsVersion1Query());

  ByteReader v3_reader(kIgmpV3Query);
  const IgmpMessage v3 = Must(IgmpMessage::Parse(v3_reader));
  EXPECT_TRUE(v3_reader.AtEnd());
  EXPECT_EQ(v3.max_response_time, 20);
  EXPECT_EQ(v3.group, 0xEF010203U);
  EXPECT_EQ(v3.version3.size(), 12U);
  EXPECT_EQ(Written(v3), kIgmpV3Query);

  // A report written from a record, as the IPv4 layer sends its own: the checksum is computed.
  EXPECT_EQ(Written(IgmpMessage{.type = kIgmpV2MembershipReport, .group = 0xE00000FB}), kIgmpReport);
  uint8_t room[IgmpMessage::kSize];
  ByteWriter writer(room);
  EXPECT_STATUS((IgmpMessage{.type = kIgmpV2MembershipReport, .version3 = v3.version3}).Write(writer),
                EFI_INVALID_PARAMETER);
}

TEST(IgmpMessage, RefusesHostileMessages) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    EFI_STATUS status;
  };
  auto flipped = kIgmpReport;
  flipped[7] ^= 1;
  auto unchecked = kIgmpReport;
  unchecked[2] = unchecked[3] = 0;
  auto more_sources = kIgmpV3Query;
  more_sources[11] = 3;  // Judged before the checksum.
  const Case cases[] = {
      {"cut", BytesOfHex("16000904e00000"), EFI_INVALID_PARAMETER},
      {"a flipped byte", flipped, EFI_CRC_ERROR},
      {"a checksum of 0", unchecked, EFI_CRC_ERROR},
      {"a query of ten bytes", BytesOfHex("1164ee9b000000000000"), EFI_INVALID_PARAMETER},
      {"a version-3 query counting more sources than it holds", more_sources, EFI_INVALID_PARAMETER},
      {"a version-3 query counting 65535 sources", BytesOfHex("1114e764ef010203027dffff"), EFI_INVALID_PARAMETER},
  };
  for (const Case& test : cases) {
    ByteReader reader(test.bytes);
    EXPECT_STATUS(IgmpMessage::Parse(reader), test.status) << test.name;
    EXPECT_EQ(reader.Position(), 0U) << test.name;
  }
}

}  // namespace
}  // namespace lumvo::tests
