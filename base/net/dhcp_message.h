// The DHCPv4 message as a record: its fixed part, checked with the magic cookie, and its options walked where they lie,
// within the options field and, when the overload option says so, within the file and server-name fields.
#pragma once

#include <array>
#include <optional>

#include "base/memory/byte_reader.h"
#include "base/memory/byte_writer.h"

namespace lumvo::inline base {

enum Dhcp4OptionCode : uint8_t {
  kDhcp4OptionPad = 0,
  kDhcp4OptionSubnetMask = 1,
  kDhcp4OptionRouter = 3,
  kDhcp4OptionDnsServers = 6,
  kDhcp4OptionHostName = 12,
  kDhcp4OptionRequestedAddress = 50,
  kDhcp4OptionLeaseTime = 51,
  kDhcp4OptionOverload = 52,
  kDhcp4OptionMessageType = 53,
  kDhcp4OptionServerIdentifier = 54,
  kDhcp4OptionParameterRequestList = 55,
  kDhcp4OptionMaximumMessageSize = 57,
  kDhcp4OptionRenewalTime = 58,
  kDhcp4OptionRebindingTime = 59,
  kDhcp4OptionClassIdentifier = 60,
  kDhcp4OptionClientIdentifier = 61,
  kDhcp4OptionEnd = 255,
};

enum Dhcp4MessageType : uint8_t {
  kDhcp4Discover = 1,
  kDhcp4Offer = 2,
  kDhcp4Request = 3,
  kDhcp4Decline = 4,
  kDhcp4Ack = 5,
  kDhcp4Nak = 6,
  kDhcp4Release = 7,
  kDhcp4Inform = 8,
};

struct Dhcp4Message {
  static constexpr size_t kFixedSize = 236;
  static constexpr size_t kMinimumSize = kFixedSize + 4;  // With the magic cookie.
  static constexpr uint32_t kMagicCookie = 0x63825363;
  static constexpr uint16_t kBroadcastFlag = 0x8000;
  static constexpr uint8_t kBootRequest = 1;
  static constexpr uint8_t kBootReply = 2;
  static constexpr size_t kServerNameSize = 64;
  static constexpr size_t kFileSize = 128;
  static constexpr size_t kClientHardwareSize = 16;

  // The whole of the reader's rest as one message. EFI_INVALID_PARAMETER when it is shorter than the fixed part and
  // the cookie, has another cookie, or a hardware address longer than its field. The options are walked by
  // Dhcp4Options.
  static Result<Dhcp4Message> Parse(ByteReader& reader);

  // Writes the fixed part, the cookie and the options as they are. EFI_INVALID_PARAMETER for a hardware address longer
  // than its field, or a server name or file that is not of its field's size.
  Result<void> Write(ByteWriter& writer) const;

  bool IsBroadcast() const { return (flags & kBroadcastFlag) != 0; }

  uint8_t operation = kBootRequest;
  uint8_t hardware_type = 0;
  uint8_t hardware_length = 0;
  uint8_t hops = 0;
  uint32_t transaction_id = 0;
  uint16_t seconds = 0;
  uint16_t flags = 0;
  uint32_t client_address = 0;  // Addresses in host order.
  uint32_t your_address = 0;
  uint32_t server_address = 0;
  uint32_t relay_address = 0;
  std::array<uint8_t, kClientHardwareSize> client_hardware{};
  // In the bytes that were parsed, as are the options behind the cookie.
  Bytes server_name;
  Bytes file;
  Bytes options;
};

// One option as it lies in the message: its code, and data that lies wholly inside the field that holds it.
struct Dhcp4Option {
  uint8_t Code() const { return bytes[0]; }
  Bytes Data() const { return bytes.subspan(2); }

  Bytes bytes;  // Code, length and data.
};

// Walks a message's options in order: the options field, then the file field, then the server-name field, the last
// two only when the overload option of the options field names them. Pads are skipped; an end closes its field, and
// so does the field's own end. An option whose length byte or data lies past its field's end, and an overload option
// that is repeated or not of one byte from 1 to 3, make the walk fail with EFI_INVALID_PARAMETER.
class Dhcp4Options {
 public:
  enum Overload : uint8_t { kFile = 1, kServerName = 2 };

  explicit Dhcp4Options(const Dhcp4Message& message) : message_(message), reader_(message.options) {}
  explicit Dhcp4Options(const Dhcp4Message&&) = delete;  // The walk views the message, which must outlive it.

  // The next option, or none at the end of the last field.
  Result<std::optional<Dhcp4Option>> Next();

 private:
  enum class Field : uint8_t { kOptions, kFile, kServerName, kDone };
  void NextField();

  const Dhcp4Message& message_;
  Field field_ = Field::kOptions;
  ByteReader reader_;
  uint8_t overload_ = 0;
};

// The first option with a code, or none; the walk's failure when it fails before.
Result<std::optional<Dhcp4Option>> FindDhcp4Option(const Dhcp4Message& message, uint8_t code);

// The number of options, as a walk counts them; its failure when the options are not well formed.
Result<size_t> CountDhcp4Options(const Dhcp4Message& message);

// Writes one option. EFI_INVALID_PARAMETER for the pad or end code, or data longer than a length byte counts.
Result<void> WriteDhcp4Option(ByteWriter& writer, uint8_t code, Bytes data);

}  // namespace lumvo::inline base
