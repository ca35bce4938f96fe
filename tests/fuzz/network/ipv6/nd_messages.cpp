// Neighbor discovery messages from the wire: what a message accepts stays inside it, and its options can be walked
// whatever they say, as the layer walks them after the check.
#include <algorithm>

#include "network/ipv6/mld_message.h"
#include "network/ipv6/neighbor_messages.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

using namespace network::ipv6;

namespace {

void Walk(const NdOptions& options, Bytes input) {
  const Bytes bytes = options.bytes();
  Require(bytes.data() >= input.data() && bytes.data() + bytes.size() <= input.data() + input.size());
  for (const NdOptionType type : {kNdSourceLinkAddress, kNdTargetLinkAddress}) {
    if (const auto address = options.LinkAddressOption(type)) {
      Require(std::ranges::any_of(*address, [](uint8_t byte) { return byte != 0; }));
    }
  }
  options.ForEachPrefix([](const NdPrefixInformation&) {});
}

}  // namespace

FUZZ(input) {
  if (const auto options = NdOptions::Parse(input)) Walk(*options, input);
  if (const auto message = NeighborSolicitation::Parse(input)) Walk(message->options, input);
  if (const auto message = NeighborAdvertisement::Parse(input)) Walk(message->options, input);
  if (const auto message = RouterAdvertisement::Parse(input)) Walk(message->options, input);
  if (const auto message = Redirect::Parse(input)) {
    Require(input.size() >= Redirect::kMinimumSize);
    Walk(message->options, input);
  }
  if (MldMessage::Parse(input)) Require(input.size() >= MldMessage::kSize);
}

}  // namespace lumvo::tests
