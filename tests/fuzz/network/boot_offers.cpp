// DHCPv4 and DHCPv6 offers of any bytes, as HTTP boot reads them: the first byte says which. What is read keeps the
// packet as it came and a URI that parses, and the cache chooses among whatever it was given.
#include "network/http_boot/offers.h"
#include "tests/fuzz/fuzz.h"
#include "tests/support/hosted/machine.h"

namespace lumvo::tests {

using namespace network::http_boot;

FUZZ(input) {
  static const Machine machine({.console = false});
  if (input.empty()) return;
  const bool version6 = (input[0] & 1) != 0;
  const Bytes message = input.subspan(1);
  auto offer = version6 ? ReadDhcp6Offer(message) : ReadDhcp4Offer(message);
  if (!offer) return;
  Require(offer->type < kOfferTypeCount);
  Require(BytesEqual(Bytes(offer->packet).subspan(kPacketRecordHeader, message.size()), message));
  const bool has_uri = offer->type != kOfferDnsOnly && offer->type != kOfferAddressOnly;
  Require(has_uri == !offer->uri.empty());
  if (has_uri) Require(ParseUrlText(offer->Uri()).has_value());
  OfferCache cache;
  Require(cache.Take(std::move(*offer)));
  for (const bool from_path : {false, true}) {
    cache.ChooseDhcpOffer(from_path);
    if (cache.Selected() != nullptr) Require(cache.UriOffer() != nullptr);
  }
}

}  // namespace lumvo::tests
