// The client's side of the DHCPv6 messages: the options that a message holds, read within it; what a server's answer
// says to this client; and the messages that the client sends, written from their parts.
#pragma once

#include <optional>

#include "base/containers/buffer.h"
#include "base/memory/byte_reader.h"

namespace lumvo::firmware_core::network::dhcp6 {

enum Dhcp6MessageType : uint8_t {
  kDhcp6Solicit = 1,
  kDhcp6Advertise = 2,
  kDhcp6Request = 3,
  kDhcp6Reply = 7,
  kDhcp6Decline = 9,
  kDhcp6InformationRequest = 11,
};

enum Dhcp6OptionCode : uint16_t {
  kDhcp6OptionClientId = 1,
  kDhcp6OptionServerId = 2,
  kDhcp6OptionIaNa = 3,
  kDhcp6OptionIaTa = 4,
  kDhcp6OptionIaAddress = 5,
  kDhcp6OptionRequest = 6,
  kDhcp6OptionPreference = 7,
  kDhcp6OptionElapsedTime = 8,
  kDhcp6OptionRelayMessage = 9,
  kDhcp6OptionAuthentication = 11,
  kDhcp6OptionServerUnicast = 12,
  kDhcp6OptionStatusCode = 13,
  kDhcp6OptionRapidCommit = 14,
  kDhcp6OptionDnsServers = 23,
};

enum Dhcp6StatusCode : uint16_t {
  kDhcp6Success = 0,
  kDhcp6UnspecifiedFailure = 1,
  kDhcp6NoAddressesAvailable = 2,
  kDhcp6UseMulticast = 5,
};

inline constexpr uint16_t kDhcp6ClientPort = 546, kDhcp6ServerPort = 547;
inline constexpr size_t kDhcp6HeaderSize = 4;    // The message type and the 24-bit transaction id.
inline constexpr size_t kDhcp6OptionHeader = 4;  // Code and length.
inline constexpr uint8_t kDhcp6MostPreferred = 255;

struct Dhcp6Option {
  uint16_t code = 0;
  Bytes data;  // In the bytes that were walked.
};

// Every option of an area, in order. EFI_INVALID_PARAMETER when one does not fit inside it; EFI_OUT_OF_RESOURCES
// without memory.
Result<Vector<Dhcp6Option>> ParseDhcp6Options(Bytes area);
// The first option with the code, or none; the area must walk whole.
Result<std::optional<Dhcp6Option>> FindDhcp6Option(Bytes area, uint16_t code);

// A DUID-LL of an Ethernet address: type 3, hardware type 1, then the address.
Result<Buffer> LinkLayerDuid(Bytes mac_address);

struct Dhcp6IaAddress {
  EFI_IPv6_ADDRESS address{};
  uint32_t preferred_lifetime = 0, valid_lifetime = 0;  // Seconds; 0xFFFFFFFF for ever.
};

struct Dhcp6IaNa {
  uint32_t iaid = 0, t1 = 0, t2 = 0;
  uint16_t status = kDhcp6Success;
  // Only those whose own status is success and whose preferred lifetime is within the valid one.
  Vector<Dhcp6IaAddress> addresses;
};
// The data of an IA_NA option: EFI_INVALID_PARAMETER when its fixed part or an inner option does not fit, or T1 is
// above a non-zero T2.
Result<Dhcp6IaNa> ParseDhcp6IaNa(Bytes data);

// What an answer of a server says to this client, checked: an Advertise or Reply with this transaction id, this
// client's id, a server id, and, when it has one, an IA_NA for this IAID (others are not this client's).
struct Dhcp6ServerMessage {
  uint8_t type = 0;
  Bytes server_id;
  uint16_t status = kDhcp6Success;  // Of the whole message.
  uint8_t preference = 0;
  bool rapid_commit = false;
  std::optional<Dhcp6IaNa> ia;

  // Whether it leases an address: an IA_NA whose status is success and that holds one.
  bool LeasesAddress() const { return ia && ia->status == kDhcp6Success && !ia->addresses.empty(); }
};
// client_id empty: the message was sent without one, and the answer need not carry it.
std::optional<Dhcp6ServerMessage> ParseDhcp6ServerMessage(Bytes message, uint32_t transaction_id, Bytes client_id,
                                                          uint32_t iaid);

// A client message from its parts: the header, the client id, the elapsed time, then the message's own options, then
// the caller's. Extra options are whole options, code and length included.
struct Dhcp6ClientMessage {
  uint8_t type = kDhcp6Solicit;
  uint32_t transaction_id = 0;
  Bytes client_id;               // Empty for none.
  Bytes server_id;               // Empty for none.
  uint16_t elapsed = 0;          // Hundredths of a second.
  std::optional<uint32_t> iaid;  // An IA_NA for it, holding the addresses.
  std::span<const Dhcp6IaAddress> addresses;
  bool rapid_commit = false;
  std::span<const Bytes> extra_options;
};
Result<Buffer> BuildDhcp6ClientMessage(const Dhcp6ClientMessage& message);

}  // namespace lumvo::firmware_core::network::dhcp6
