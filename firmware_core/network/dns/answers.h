// Reading a server's answer to one question: whether it is the answer, and the addresses of the question's type (A or
// AAAA) that it gives for the name, through the aliases that it names on the way.
#pragma once

#include "base/containers/vector.h"
#include "base/net/dns_message.h"

namespace lumvo::firmware_core::network::dns {

// Aliases followed from the name asked for before the answer counts as having none.
inline constexpr size_t kMaximumAliases = 8;

struct Answer {
  EFI_STATUS status = EFI_SUCCESS;  // EFI_NOT_FOUND for a name that does not exist or has no address.
  Vector<Bytes> addresses;          // As on the wire, in the message and in the answer's order.
};

enum class Verdict : uint8_t {
  kNotTheAnswer,  // Another id or question, not a response, or malformed: the query waits on.
  kAnswered,      // The answer, which Answer holds.
  kServerFailed,  // A response that answers nothing: the next server is asked.
};

// The message must be a response of a standard query with this id and exactly this question.
Verdict ReadAnswer(Bytes message, uint16_t id, const DnsQuestion& question, Answer& answer);

}  // namespace lumvo::firmware_core::network::dns
