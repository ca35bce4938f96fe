// DNS messages against a query and a reply built byte by byte: the header, the question, a CNAME and an A answer whose
// names are compressed, and the names that must not be followed.
#include "base/net/dns_message.h"

#include "tests/support/check.h"

namespace lumvo::tests {
namespace {

// The reply to id 0xABCD for www.example.com: a CNAME to web.example.com (its name a pointer to the question, its
// data pointing at "example"), then the A record 93.184.216.34 whose name points into the CNAME's data.
const auto kQuery = BytesOfHex("abcd0100000100000000000003777777076578616d706c6503636f6d0000010001");
const auto kReply = BytesOfHex(
    "abcd8180000100020000000003777777076578616d706c6503636f6d0000010001"
    "c00c000500010000012c000603776562c010"
    "c02d000100010000003c00045db8d822");

TEST(DnsMessage, ReadsAReplyThroughItsPointers) {
  ByteReader reader(kReply);
  const DnsHeader header = Must(DnsHeader::Parse(reader));
  EXPECT_EQ(header.id, 0xABCD);
  EXPECT_TRUE(header.IsResponse() && header.IsStandardQuery());
  EXPECT_EQ(header.ResponseCode(), kDnsNoError);
  EXPECT_EQ(header.question_count, 1);
  EXPECT_EQ(header.answer_count, 2);

  const DnsQuestion question = Must(DnsQuestion::Parse(reader));
  EXPECT_EQ(question.name, Must(DnsName::FromText("WWW.Example.com.")));
  EXPECT_EQ(question.type, kDnsTypeA);

  const DnsResourceRecord cname = Must(DnsResourceRecord::Parse(reader));
  EXPECT_EQ(cname.name, question.name);
  EXPECT_EQ(cname.type, kDnsTypeCname);
  EXPECT_EQ(cname.time_to_live, 300U);
  EXPECT_EQ(cname.canonical_name, Must(DnsName::FromText("web.example.com")));

  const DnsResourceRecord address = Must(DnsResourceRecord::Parse(reader));
  EXPECT_EQ(address.name, cname.canonical_name);
  EXPECT_EQ(address.address, 0x5DB8D822U);
  EXPECT_TRUE(reader.AtEnd());
}

TEST(DnsMessage, WritesAQuery) {
  std::vector<uint8_t> written(kQuery.size());
  ByteWriter writer(written);
  DnsHeader{.id = 0xABCD, .flags = DnsHeader::kRecursionDesired, .question_count = 1}.Write(writer);
  DnsQuestion{.name = Must(DnsName::FromText("www.example.com"))}.Write(writer);
  EXPECT_EQ(ToVector(Must(writer.Finish())), kQuery);
}

TEST(DnsName, RefusesBadHostNames) {
  const std::string longest_label(63, 'a');
  EXPECT_OK(DnsName::FromText(longest_label));
  // 4 labels of 63 and the root make 257 bytes.
  const std::string too_long = longest_label + "." + longest_label + "." + longest_label + "." + longest_label;
  for (const std::string& text :
       std::vector<std::string>{"", ".", "a..b", ".a", "a.b..", longest_label + "a", too_long}) {
    EXPECT_STATUS(DnsName::FromText(text), EFI_INVALID_PARAMETER) << text;
  }
  EXPECT_OK(DnsName::FromText(too_long.substr(2)));  // 253 bytes of text are 255 on the wire.
}

TEST(DnsName, RefusesHostileNames) {
  struct Case {
    const char* name;
    std::string_view message;
    size_t start;
  };
  // Each message begins with a 12-byte header of zeros, so that pointers below 12 lead into it.
  const Case cases[] = {
      {"a pointer to itself", "c00c", 12},
      {"a pointer forwards", "c00e0000", 12},
      {"two pointers that loop", "c00ec00c", 14},
      {"a label crossing a pointer that leads back", "0501c00c0000c00c", 18},
      {"a pointer cut", "c0", 12},
      {"a label cut", "0561626364", 12},
      {"no root label", "03616263", 12},
      {"a reserved label kind", "40", 12},
      {"an extended label kind", "80", 12},
      {"a pointer past the message", "ffff", 12},
  };
  for (const Case& test : cases) {
    auto bytes = BytesOfHex(std::string(24, '0').append(test.message));
    ByteReader reader(bytes);
    ASSERT_OK(reader.Seek(test.start));
    EXPECT_STATUS(DnsName::Parse(reader), EFI_INVALID_PARAMETER) << test.name;
    EXPECT_EQ(reader.Position(), test.start) << test.name;
  }
}

TEST(DnsName, AddsUpLabelsReachedThroughPointersAgainstTheLimit) {
  // Labels of 63 bytes at 12, 77, 143 and 209, the first ending the name, each other one pointing at the one before.
  std::string message(24, '0');
  for (const std::string_view end : {"00", "c00c", "c04d", "c08f"})
    message += "3f" + std::string(126, '6') + std::string(end);
  const auto bytes = BytesOfHex(message);
  for (const auto& [start, size] : {std::pair<size_t, size_t>{143, 193}, {209, 257}}) {
    ByteReader reader(bytes);
    ASSERT_OK(reader.Seek(start));
    const auto name = DnsName::Parse(reader);
    EXPECT_EQ(name.has_value(), size <= DnsName::kMaximumSize) << size;
    if (name) EXPECT_EQ(name->WireForm().size(), size);
  }
}

TEST(DnsName, FollowsAChainOfPointersOnlyAsFarAsTheBound) {
  // Pointers each leading two bytes back to the next, ending at a root label at offset 12.
  auto chain = [](size_t pointers) {
    std::vector<uint8_t> bytes(13);
    for (size_t index = 0; index < pointers; ++index) {
      const size_t target = index == 0 ? 12 : 13 + (index - 1) * 2;
      bytes.push_back(static_cast<uint8_t>(0xC0 | target >> 8));
      bytes.push_back(static_cast<uint8_t>(target));
    }
    return bytes;
  };
  for (const size_t pointers : {DnsName::kMaximumPointers, DnsName::kMaximumPointers + 1}) {
    const auto bytes = chain(pointers);
    ByteReader reader(bytes);
    ASSERT_OK(reader.Seek(bytes.size() - 2));
    const auto name = DnsName::Parse(reader);
    EXPECT_EQ(name.has_value(), pointers == DnsName::kMaximumPointers) << pointers;
    if (name) EXPECT_TRUE(reader.AtEnd());
  }
}

TEST(DnsResourceRecord, RefusesDataThatDoesNotFit) {
  struct Case {
    const char* name;
    std::string_view record;
    EFI_STATUS status;
  };
  // Records behind the question of kQuery, so that their names may point at it.
  const Case cases[] = {
      {"a name cut", "03616263", EFI_INVALID_PARAMETER},
      {"an address of three bytes", "c00c00010001000000000003010203", EFI_INVALID_PARAMETER},
      {"data longer than the message", "c00c0001000100000000ffff01020304", EFI_INVALID_PARAMETER},
      {"fields cut", "c00c000100010000", EFI_INVALID_PARAMETER},
      {"a canonical name shorter than its data", "c00c00050001000000000004c00c0000", EFI_INVALID_PARAMETER},
      {"a canonical name longer than its data",
       "c00c0005000100000000000103616263"
       "00",
       EFI_INVALID_PARAMETER},
      {"a canonical name pointing forwards",
       "c00c00050001000000000002c02f"
       "00",
       EFI_INVALID_PARAMETER},
      {"an address of another class", "c00c00010003000000000003010203", EFI_SUCCESS},
  };
  for (const Case& test : cases) {
    auto bytes = kQuery;
    const auto record = BytesOfHex(test.record);
    bytes.insert(bytes.end(), record.begin(), record.end());
    ByteReader reader(bytes);
    ASSERT_OK(reader.Seek(kQuery.size()));
    EXPECT_STATUS(DnsResourceRecord::Parse(reader), test.status) << test.name;
    if (test.status != EFI_SUCCESS) EXPECT_EQ(reader.Position(), kQuery.size()) << test.name;
  }
}

}  // namespace
}  // namespace lumvo::tests
