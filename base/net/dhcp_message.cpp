// Parsing and writing DHCPv4 messages, and walking their options.
#include "base/net/dhcp_message.h"

namespace lumvo::inline base {
namespace {

struct [[gnu::packed]] Dhcp4WireMessage {
  uint8_t operation;
  uint8_t hardware_type;
  uint8_t hardware_length;
  uint8_t hops;
  uint32_t transaction_id;
  uint16_t seconds;
  uint16_t flags;
  uint32_t client_address;
  uint32_t your_address;
  uint32_t server_address;
  uint32_t relay_address;
  std::array<uint8_t, Dhcp4Message::kClientHardwareSize> client_hardware;
  uint8_t server_name[Dhcp4Message::kServerNameSize];
  uint8_t file[Dhcp4Message::kFileSize];
  uint32_t magic_cookie;
};
static_assert(sizeof(Dhcp4WireMessage) == Dhcp4Message::kMinimumSize);

constexpr size_t kServerNameOffset = offsetof(Dhcp4WireMessage, server_name);
constexpr size_t kFileOffset = offsetof(Dhcp4WireMessage, file);
constexpr size_t kOptionHeaderSize = 2;
constexpr size_t kMaximumOptionData = 255;
constexpr uint8_t kAllOverloads = Dhcp4Options::kFile | Dhcp4Options::kServerName;

}  // namespace

Result<Dhcp4Message> Dhcp4Message::Parse(ByteReader& reader) {
  const Bytes message = reader.Rest();
  const auto wire = TRY(ReadAt<Dhcp4WireMessage>(message, 0));
  if (std::byteswap(wire.magic_cookie) != kMagicCookie || wire.hardware_length > kClientHardwareSize) {
    return EFI_INVALID_PARAMETER;
  }
  TRY(reader.Skip(message.size()));
  return Dhcp4Message{
      .operation = wire.operation,
      .hardware_type = wire.hardware_type,
      .hardware_length = wire.hardware_length,
      .hops = wire.hops,
      .transaction_id = std::byteswap(wire.transaction_id),
      .seconds = std::byteswap(wire.seconds),
      .flags = std::byteswap(wire.flags),
      .client_address = std::byteswap(wire.client_address),
      .your_address = std::byteswap(wire.your_address),
      .server_address = std::byteswap(wire.server_address),
      .relay_address = std::byteswap(wire.relay_address),
      .client_hardware = wire.client_hardware,
      .server_name = message.subspan(kServerNameOffset, kServerNameSize),
      .file = message.subspan(kFileOffset, kFileSize),
      .options = message.subspan(kMinimumSize),
  };
}

Result<void> Dhcp4Message::Write(ByteWriter& writer) const {
  if (hardware_length > kClientHardwareSize || server_name.size() != kServerNameSize || file.size() != kFileSize) {
    return EFI_INVALID_PARAMETER;
  }
  Dhcp4WireMessage wire{
      .operation = operation,
      .hardware_type = hardware_type,
      .hardware_length = hardware_length,
      .hops = hops,
      .transaction_id = std::byteswap(transaction_id),
      .seconds = std::byteswap(seconds),
      .flags = std::byteswap(flags),
      .client_address = std::byteswap(client_address),
      .your_address = std::byteswap(your_address),
      .server_address = std::byteswap(server_address),
      .relay_address = std::byteswap(relay_address),
      .client_hardware = client_hardware,
      .server_name = {},
      .file = {},
      .magic_cookie = std::byteswap(kMagicCookie),
  };
  MemoryMove(wire.server_name, server_name);
  MemoryMove(wire.file, file);
  writer.Write(wire).WriteBytes(options);
  return {};
}

Result<std::optional<Dhcp4Option>> Dhcp4Options::Next() {
  while (field_ != Field::kDone) {
    if (reader_.AtEnd()) {
      NextField();
      continue;
    }
    const uint8_t code = reader_.Rest()[0];
    if (code == kDhcp4OptionPad) {
      TRY(reader_.Skip(1));
      continue;
    }
    if (code == kDhcp4OptionEnd) {
      NextField();
      continue;
    }
    const Bytes rest = reader_.Rest();
    if (rest.size() < kOptionHeaderSize) return EFI_INVALID_PARAMETER;
    const Dhcp4Option option{TRY(reader_.Take(kOptionHeaderSize + rest[1]))};
    if (code == kDhcp4OptionOverload && field_ == Field::kOptions) {
      const Bytes data = option.Data();
      if (overload_ != 0 || data.size() != 1 || data[0] == 0 || (data[0] & ~kAllOverloads) != 0) {
        return EFI_INVALID_PARAMETER;
      }
      overload_ = data[0];
    }
    return option;
  }
  return std::nullopt;
}

// The overloaded fields follow the options field in the order that servers fill them: the file, then the server name.
void Dhcp4Options::NextField() {
  if (field_ == Field::kOptions && (overload_ & kFile) != 0) {
    field_ = Field::kFile;
    reader_ = ByteReader(message_.file);
  } else if (field_ != Field::kServerName && (overload_ & kServerName) != 0) {
    field_ = Field::kServerName;
    reader_ = ByteReader(message_.server_name);
  } else {
    field_ = Field::kDone;
  }
}

Result<std::optional<Dhcp4Option>> FindDhcp4Option(const Dhcp4Message& message, uint8_t code) {
  Dhcp4Options options(message);
  while (const auto option = TRY(options.Next())) {
    if (option->Code() == code) return option;
  }
  return std::nullopt;
}

Result<size_t> CountDhcp4Options(const Dhcp4Message& message) {
  Dhcp4Options options(message);
  size_t count = 0;
  while (TRY(options.Next())) ++count;
  return count;
}

Result<void> WriteDhcp4Option(ByteWriter& writer, uint8_t code, Bytes data) {
  if (code == kDhcp4OptionPad || code == kDhcp4OptionEnd || data.size() > kMaximumOptionData) {
    return EFI_INVALID_PARAMETER;
  }
  writer.Write(code).Write(static_cast<uint8_t>(data.size())).WriteBytes(data);
  return {};
}

}  // namespace lumvo::inline base
