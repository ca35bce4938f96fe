// Reading answers: the question is compared whole, the records are read in full before any counts, and an alias
// chain is followed a bounded number of steps.
#include "firmware_core/network/dns/answers.h"

namespace lumvo::firmware_core::network::dns {

Verdict ReadAnswer(Bytes message, uint16_t id, const DnsQuestion& question, Answer& answer) {
  ByteReader reader(message);
  const auto header = DnsHeader::Parse(reader);
  if (!header || header->id != id || !header->IsResponse() || !header->IsStandardQuery() || header->question_count != 1)
    return Verdict::kNotTheAnswer;
  const auto asked = DnsQuestion::Parse(reader);
  if (!asked || !(*asked == question)) return Verdict::kNotTheAnswer;
  if (header->ResponseCode() == kDnsNameError) {
    answer.status = EFI_NOT_FOUND;
    return Verdict::kAnswered;
  }
  if (header->ResponseCode() != kDnsNoError) return Verdict::kServerFailed;

  Vector<DnsResourceRecord> records;
  for (uint16_t index = 0; index < header->answer_count; ++index) {
    const auto record = DnsResourceRecord::Parse(reader);
    if (!record) return Verdict::kNotTheAnswer;
    if (!records.Append(*record)) return Verdict::kNotTheAnswer;
  }
  DnsName name = question.name;
  for (size_t alias = 0; alias <= kMaximumAliases; ++alias) {
    for (const DnsResourceRecord& record : records) {
      if (record.type == question.type && record.dns_class == kDnsClassInternet && record.name == name) {
        if (!answer.addresses.Append(record.data)) return Verdict::kNotTheAnswer;
      }
    }
    if (!answer.addresses.empty()) {
      answer.status = EFI_SUCCESS;
      return Verdict::kAnswered;
    }
    const DnsResourceRecord* next = records.FindIf(
        [&](const DnsResourceRecord& record) { return record.type == kDnsTypeCname && record.name == name; });
    if (next == nullptr) break;
    name = next->canonical_name;
  }
  if (header->flags & DnsHeader::kTruncated) return Verdict::kServerFailed;
  answer.status = EFI_NOT_FOUND;
  return Verdict::kAnswered;
}

}  // namespace lumvo::firmware_core::network::dns
