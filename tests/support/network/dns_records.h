// DNS messages as the name server that a test plays writes them: names in wire form, records whose owner may be a
// pointer, and the response to a query, which repeats its question before the answers.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/net/dns_message.h"

namespace lumvo::tests {

inline const std::vector<uint8_t> kQuestionName = {0xC0, 0x0C};  // A pointer back to the question's name.

inline void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& bytes) {
  to.insert(to.end(), bytes.begin(), bytes.end());
}
inline void Append16(std::vector<uint8_t>& to, uint16_t value) {
  Append(to, {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)});
}

// A dotted name as labels.
inline std::vector<uint8_t> DnsName(std::string_view text) {
  std::vector<uint8_t> bytes;
  while (!text.empty()) {
    const size_t dot = std::min(text.find('.'), text.size());
    bytes.push_back(static_cast<uint8_t>(dot));
    bytes.insert(bytes.end(), text.begin(), text.begin() + static_cast<ptrdiff_t>(dot));
    text.remove_prefix(std::min(dot + 1, text.size()));
  }
  bytes.push_back(0);
  return bytes;
}

// A record of the Internet class that lives an hour.
inline std::vector<uint8_t> DnsRecord(const std::vector<uint8_t>& owner, uint16_t type,
                                      const std::vector<uint8_t>& data) {
  std::vector<uint8_t> record = owner;
  Append16(record, type);
  Append16(record, kDnsClassInternet);
  Append(record, {0, 0, 0x0E, 0x10});
  Append16(record, static_cast<uint16_t>(data.size()));
  Append(record, data);
  return record;
}

// The response to a query with the given response code: its id and question, then the answers.
inline std::vector<uint8_t> DnsResponse(const std::vector<uint8_t>& query, uint8_t code,
                                        const std::vector<std::vector<uint8_t>>& answers) {
  constexpr uint16_t kResponseFlags = 0x8180;  // A response, recursion desired and available.
  constexpr ptrdiff_t kHeaderSize = 12;
  std::vector<uint8_t> reply(query.begin(), query.begin() + 2);
  Append16(reply, static_cast<uint16_t>(kResponseFlags | code));
  Append16(reply, 1);
  Append16(reply, static_cast<uint16_t>(answers.size()));
  Append(reply, {0, 0, 0, 0});
  reply.insert(reply.end(), query.begin() + kHeaderSize, query.end());
  for (const auto& answer : answers) Append(reply, answer);
  return reply;
}

}  // namespace lumvo::tests
