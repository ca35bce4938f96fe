// A reply read as the resolver reads it, against the question that the reply itself repeats: whatever it holds, the
// reading ends, and an answer gives addresses only with success.
#include "firmware_core/network/dns/answers.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

FUZZ(input) {
  ByteReader reader(input);
  const auto header = DnsHeader::Parse(reader);
  if (!header) return;
  const auto question = DnsQuestion::Parse(reader);
  if (!question) return;
  firmware_core::network::dns::Answer answer;
  const auto verdict = firmware_core::network::dns::ReadAnswer(input, header->id, *question, answer);
  if (verdict != firmware_core::network::dns::Verdict::kAnswered) return;
  Require(answer.status == EFI_SUCCESS ? !answer.addresses.empty() : answer.addresses.empty());
}

}  // namespace lumvo::tests
