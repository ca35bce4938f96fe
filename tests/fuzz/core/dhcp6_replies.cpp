// A server's answer read as the client reads it, for the client, transaction and IAID that it names, and the same
// bytes parsed as a packet's options: every option found lies inside the message, and an answer that leases an
// address holds one whose preferred lifetime is within its valid one.
#include "firmware_core/network/dhcp6/messages.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

using namespace firmware_core::network::dhcp6;

FUZZ(input) {
  if (input.size() < kDhcp6HeaderSize) return;
  const uint32_t transaction_id = uint32_t{input[1]} << 16 | uint32_t{input[2]} << 8 | input[3];
  const Bytes area = input.subspan(kDhcp6HeaderSize);
  if (const auto options = ParseDhcp6Options(area)) {
    for (const Dhcp6Option& option : *options)
      Require(option.data.data() >= area.data() &&
              option.data.data() + option.data.size() <= area.data() + area.size());
  }
  // The client id and IAID that the answer itself gives, so that the checks past them run.
  const auto client = FindDhcp6Option(area, kDhcp6OptionClientId);
  const Bytes client_id = client && *client ? (*client)->data : Bytes();
  uint32_t iaid = 0;
  if (const auto ia = FindDhcp6Option(area, kDhcp6OptionIaNa); ia && *ia && (*ia)->data.size() >= 4)
    iaid = uint32_t{(*ia)->data[0]} << 24 | uint32_t{(*ia)->data[1]} << 16 | uint32_t{(*ia)->data[2]} << 8 |
           (*ia)->data[3];
  const auto message = ParseDhcp6ServerMessage(input, transaction_id, client_id, iaid);
  if (!message) return;
  Require(!message->server_id.empty());
  if (!message->LeasesAddress()) return;
  for (const Dhcp6IaAddress& address : message->ia->addresses)
    Require(address.preferred_lifetime <= address.valid_lifetime);
}

}  // namespace lumvo::tests
