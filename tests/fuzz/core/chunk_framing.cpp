// A chunked body followed as it arrives: however the bytes are cut, the message ends at the same byte or is broken at
// the same point, and a finished or broken body takes nothing more.
#include <algorithm>

#include "firmware_core/network/http/message.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {
using firmware_core::network::http::ChunkFraming;

FUZZ(input) {
  if (input.empty()) return;
  const size_t piece = input[0] % 32 + 1;
  const Bytes body = input.subspan(1);

  ChunkFraming whole, pieces;
  const auto all = whole.Take(body);
  size_t taken = 0;
  bool broken = false;
  for (size_t offset = 0; offset < body.size() && !pieces.Finished(); offset += piece) {
    const auto each = pieces.Take(body.subspan(offset, std::min(piece, body.size() - offset)));
    if (!each) {
      broken = true;
      break;
    }
    taken += *each;
  }
  Require(all.has_value() == !broken);
  if (!all) {
    Require(!whole.Take(body).has_value());
    return;
  }
  Require(*all == taken && *all <= body.size() && whole.Finished() == pieces.Finished());
  if (whole.Finished()) {
    const auto more = whole.Take(body);
    Require(more && *more == 0);
  }
}

}  // namespace lumvo::tests
