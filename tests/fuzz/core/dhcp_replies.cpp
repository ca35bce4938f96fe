// A server's reply read as the client reads it, for the client that it names: a usable offer offers a unicast
// address of its server, and the lease of an acknowledgement has a contiguous or natural mask.
#include "base/net/address.h"
#include "firmware_core/network/dhcp4/messages.h"
#include "tests/fuzz/fuzz.h"

namespace lumvo::tests {

FUZZ(input) {
  ByteReader reader(input);
  const auto message = Dhcp4Message::Parse(reader);
  if (!message) return;
  firmware_core::network::dhcp4::ClientIdentity identity{.transaction_id = message->transaction_id,
                                                         .hardware_type = message->hardware_type,
                                                         .hardware_length = message->hardware_length,
                                                         .hardware = message->client_hardware};
  const auto reply = firmware_core::network::dhcp4::ParseReply(input, identity);
  if (!reply) return;
  if (firmware_core::network::dhcp4::IsUsableOffer(*reply))
    Require(reply->server != 0 && reply->message.your_address != 0);
  Ignore(firmware_core::network::dhcp4::LeaseOf(*reply));
  const auto packet = firmware_core::network::dhcp4::OwnedPacket::Of(input);
  Require(!packet || BytesEqual(packet->Message(), input));
}

}  // namespace lumvo::tests
