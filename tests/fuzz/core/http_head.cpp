// A server's answer read as the HTTP client reads it: the head found as it trickles in, parsed, and the body's end
// followed. Whatever arrives, the head's fields hold no byte that would end a caller's text or line, and the end is
// found at the same place however the bytes are cut.
#include <algorithm>

#include "firmware_core/network/http/message.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {
using namespace firmware_core::network::http;

namespace {

bool IsClean(AsciiText text) { return text.find_first_of(std::string_view("\r\n\0", 3)) == AsciiText::npos; }

}  // namespace

FUZZ(input) {
  if (input.empty()) return;
  // The first byte says how the rest arrives: in pieces of that many bytes.
  const size_t piece = input[0] % 64 + 1;
  const Bytes answer = input.subspan(1);

  size_t searched = 0;
  std::optional<size_t> head_size;
  for (size_t arrived = std::min(piece, answer.size());; arrived = std::min(arrived + piece, answer.size())) {
    const auto found = FindHeadEnd(answer.first(arrived), searched);
    if (!found) return;
    head_size = *found;
    if (head_size || arrived == answer.size()) break;
  }
  if (!head_size) return;
  Require(*head_size <= kHeadLimit && *head_size <= answer.size());
  const auto head = ResponseHead::Parse(answer.first(*head_size));
  if (!head) return;
  Require(head->code >= 100 && head->code <= 599 && head->fields.size() <= kHeaderFieldLimit);
  for (const HeaderField& field : head->fields)
    Require(!field.name.empty() && IsClean(field.name) && IsClean(field.value));
  const auto framing = DecideBodyFraming(*head, input[0] & 0x80);
  if (!framing) return;

  const Bytes body = answer.subspan(*head_size);
  MessageEnd whole(*framing), pieces(*framing);
  const auto all = whole.Take(body);
  size_t taken = 0;
  Result<size_t> each = size_t{0};
  for (size_t offset = 0; offset < body.size() && each && !pieces.Finished(); offset += piece) {
    each = pieces.Take(body.subspan(offset, std::min(piece, body.size() - offset)));
    if (each) taken += *each;
  }
  Require(all.has_value() == each.has_value());
  if (!all) return;
  Require(*all == taken && whole.Finished() == pieces.Finished() && *all <= body.size());
}

}  // namespace lumvo::tests
