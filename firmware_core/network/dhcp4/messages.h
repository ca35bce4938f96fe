// The client's side of the DHCPv4 messages: the packets that it sends, checked replies, and the lease that an
// acknowledgement gives. Packets are the protocol's EFI_DHCP4_PACKET records, the message behind their two sizes.
#pragma once

#include <optional>

#include "base/containers/buffer.h"
#include "base/net/dhcp_message.h"
#include "uefi/protocol/dhcp4.h"

namespace lumvo::firmware_core::network::dhcp4 {

// A packet record in a buffer of its own, whose room is its length.
class OwnedPacket {
 public:
  static constexpr size_t kRecordHeader = offsetof(EFI_DHCP4_PACKET, Dhcp4);

  // The message bytes as a record; EFI_OUT_OF_RESOURCES without memory.
  static Result<OwnedPacket> Of(Bytes message);
  // A copy of a caller's record, which stays the caller's: EFI_INVALID_PARAMETER when its length is below a message
  // or above its room.
  static Result<OwnedPacket> CopyOf(const EFI_DHCP4_PACKET& packet);

  EFI_DHCP4_PACKET* Get() { return empty() ? nullptr : reinterpret_cast<EFI_DHCP4_PACKET*>(buffer_.data()); }
  Bytes Message() const { return Bytes(buffer_).subspan(kRecordHeader); }
  bool empty() const { return buffer_.empty(); }

 private:
  Buffer buffer_;
};

// The message bytes of a record, when its length lies within its room and holds at least the fixed part.
Result<Bytes> MessageOf(const EFI_DHCP4_PACKET& packet);

struct ClientIdentity {
  uint32_t transaction_id = 0;
  uint8_t hardware_type = 0;
  uint8_t hardware_length = 0;
  std::array<uint8_t, Dhcp4Message::kClientHardwareSize> hardware{};
};

// What a discover or a request carries besides the caller's options, which go behind it as they are, except the
// codes that the client writes itself.
struct ClientMessage {
  Dhcp4MessageType type = kDhcp4Discover;
  uint32_t requested_address = 0;  // Host order; 0 for none.
  uint32_t server = 0;             // The server identifier of a selecting request; 0 for none.
};

// Both kinds are broadcast, and ask for broadcast answers, since the interface holds no address yet that unicast
// answers could reach. Without a parameter request list among the caller's options, one asks for the mask, routers
// and name servers.
Result<OwnedPacket> BuildClientMessage(const ClientIdentity& identity, const ClientMessage& message,
                                       std::span<const EFI_DHCP4_PACKET_OPTION* const> caller_options);

// A reply to this client: a boot reply with its transaction id and hardware address, and a message type.
struct Reply {
  Dhcp4Message message;
  Dhcp4MessageType type;
  uint32_t server = 0;  // The server identifier; 0 when there is none.
};
std::optional<Reply> ParseReply(Bytes bytes, const ClientIdentity& identity);

// Whether an offer can be taken: it offers a unicast address and names its server.
bool IsUsableOffer(const Reply& offer);

struct Lease {
  uint32_t address = 0, mask = 0, router = 0, server = 0;  // Host order.
  uint32_t seconds = 0;
};
// From an acknowledgement; without a mask, the address's class gives one; without a time, the lease is unending.
Lease LeaseOf(const Reply& acknowledgement);

}  // namespace lumvo::firmware_core::network::dhcp4
