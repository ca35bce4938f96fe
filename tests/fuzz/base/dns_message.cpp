// A DNS message read as a resolver reads a reply: the header, then as many questions and records as parse. Every name
// fits its bound, and written uncompressed parses to the same name; an accepted header is written back as it was.
#include "base/net/dns_message.h"

#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {
namespace {

void RoundTripName(const DnsName& name) {
  const Bytes wire = name.WireForm();
  Require(!wire.empty() && wire.size() <= DnsName::kMaximumSize && wire.back() == 0);
  ByteReader reader(wire);
  const auto again = DnsName::Parse(reader);
  Require(again && *again == name && reader.AtEnd());
}

}  // namespace

FUZZ(input) {
  ByteReader reader(input);
  const auto header = DnsHeader::Parse(reader);
  if (!header) return;
  uint8_t written[DnsHeader::kSize];
  ByteWriter writer(written);
  header->Write(writer);
  Require(BytesEqual(*writer.Finish(), input.first(DnsHeader::kSize)));

  for (uint32_t index = 0; index < header->question_count; ++index) {
    const size_t start = reader.Position();
    const auto question = DnsQuestion::Parse(reader);
    if (!question) {
      Require(reader.Position() == start);
      return;
    }
    RoundTripName(question->name);
    uint8_t bytes[DnsName::kMaximumSize + DnsQuestion::kFixedSize];
    ByteWriter question_writer(bytes);
    question->Write(question_writer);
    ByteReader again(*question_writer.Finish());
    const auto reparsed = DnsQuestion::Parse(again);
    Require(reparsed && *reparsed == *question);
  }
  const uint32_t records = uint32_t{header->answer_count} + header->authority_count + header->additional_count;
  for (uint32_t index = 0; index < records; ++index) {
    const size_t start = reader.Position();
    const auto record = DnsResourceRecord::Parse(reader);
    if (!record) {
      Require(reader.Position() == start);
      return;
    }
    RoundTripName(record->name);
    if (record->type == kDnsTypeCname) RoundTripName(record->canonical_name);
  }
}

}  // namespace lumvo::tests
