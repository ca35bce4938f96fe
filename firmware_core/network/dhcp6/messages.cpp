// DHCPv6 messages: options are walked in wide arithmetic within what holds them, so a length that reaches past its
// area fails the whole message, and nested options are read within their parent.
#include "firmware_core/network/dhcp6/messages.h"

#include "base/memory/byte_writer.h"

namespace lumvo::firmware_core::network::dhcp6 {
namespace {

constexpr uint16_t kDuidLinkLayer = 3;
constexpr uint16_t kHardwareEthernet = 1;
constexpr size_t kIaNaFixedSize = 12;       // IAID, T1 and T2.
constexpr size_t kIaAddressFixedSize = 24;  // The address and its two lifetimes.
constexpr uint32_t kTransactionIdMask = 0xFFFFFF;

Result<uint16_t> StatusOf(Bytes data) {
  ByteReader reader(data);
  return reader.ReadBigEndian<uint16_t>();
}

// The status that an area's status-code option gives; success without one.
Result<uint16_t> AreaStatus(Bytes area) {
  const auto option = TRY(FindDhcp6Option(area, kDhcp6OptionStatusCode));
  return option ? StatusOf(option->data) : kDhcp6Success;
}

Result<Dhcp6IaAddress> ParseIaAddress(Bytes data, bool& usable) {
  ByteReader reader(data);
  Dhcp6IaAddress address;
  address.address = TRY(reader.Read<EFI_IPv6_ADDRESS>());
  address.preferred_lifetime = TRY(reader.ReadBigEndian<uint32_t>());
  address.valid_lifetime = TRY(reader.ReadBigEndian<uint32_t>());
  const uint16_t status = TRY(AreaStatus(data.subspan(kIaAddressFixedSize)));
  usable = status == kDhcp6Success && address.preferred_lifetime <= address.valid_lifetime;
  return address;
}

void WriteOption(ByteWriter& writer, uint16_t code, Bytes data) {
  writer.WriteBigEndian(code).WriteBigEndian(static_cast<uint16_t>(data.size())).WriteBytes(data);
}

}  // namespace

Result<Vector<Dhcp6Option>> ParseDhcp6Options(Bytes area) {
  Vector<Dhcp6Option> options;
  ByteReader reader(area);
  while (reader.Remaining() != 0) {
    const uint16_t code = TRY(reader.ReadBigEndian<uint16_t>());
    const uint16_t length = TRY(reader.ReadBigEndian<uint16_t>());
    TRY(options.Append({code, TRY(reader.Take(length))}));
  }
  return options;
}

Result<std::optional<Dhcp6Option>> FindDhcp6Option(Bytes area, uint16_t code) {
  std::optional<Dhcp6Option> found;
  ByteReader reader(area);
  while (reader.Remaining() != 0) {
    const uint16_t each = TRY(reader.ReadBigEndian<uint16_t>());
    const uint16_t length = TRY(reader.ReadBigEndian<uint16_t>());
    const Bytes data = TRY(reader.Take(length));
    if (each == code && !found) found = Dhcp6Option{each, data};
  }
  return found;
}

Result<Buffer> LinkLayerDuid(Bytes mac_address) {
  Buffer duid = TRY(Buffer::OfSize(2 * sizeof(uint16_t) + mac_address.size()));
  ByteWriter writer(duid);
  writer.WriteBigEndian(kDuidLinkLayer).WriteBigEndian(kHardwareEthernet).WriteBytes(mac_address);
  TRY(writer.Finish());
  return duid;
}

Result<Dhcp6IaNa> ParseDhcp6IaNa(Bytes data) {
  ByteReader reader(data);
  Dhcp6IaNa ia;
  ia.iaid = TRY(reader.ReadBigEndian<uint32_t>());
  ia.t1 = TRY(reader.ReadBigEndian<uint32_t>());
  ia.t2 = TRY(reader.ReadBigEndian<uint32_t>());
  if (ia.t2 != 0 && ia.t1 > ia.t2) return EFI_INVALID_PARAMETER;
  const Vector<Dhcp6Option> inner = TRY(ParseDhcp6Options(data.subspan(kIaNaFixedSize)));
  bool status_seen = false;
  for (const Dhcp6Option& option : inner) {
    if (option.code == kDhcp6OptionStatusCode && !status_seen) {
      ia.status = TRY(StatusOf(option.data));
      status_seen = true;
    } else if (option.code == kDhcp6OptionIaAddress) {
      bool usable = false;
      const Dhcp6IaAddress address = TRY(ParseIaAddress(option.data, usable));
      if (usable) TRY(ia.addresses.Append(address));
    }
  }
  return ia;
}

std::optional<Dhcp6ServerMessage> ParseDhcp6ServerMessage(Bytes message, uint32_t transaction_id, Bytes client_id,
                                                          uint32_t iaid) {
  if (message.size() < kDhcp6HeaderSize) return std::nullopt;
  Dhcp6ServerMessage read{.type = message[0]};
  const uint32_t id = uint32_t{message[1]} << 16 | uint32_t{message[2]} << 8 | message[3];
  if ((read.type != kDhcp6Advertise && read.type != kDhcp6Reply) || id != (transaction_id & kTransactionIdMask))
    return std::nullopt;
  const auto options = ParseDhcp6Options(message.subspan(kDhcp6HeaderSize));
  if (!options) return std::nullopt;
  bool client_seen = false, server_seen = false, status_seen = false, preference_seen = false;
  for (const Dhcp6Option& option : *options) {
    switch (option.code) {
      case kDhcp6OptionClientId:
        if (client_seen || !std::ranges::equal(option.data, client_id)) return std::nullopt;
        client_seen = true;
        break;
      case kDhcp6OptionServerId:
        if (server_seen || option.data.empty()) return std::nullopt;
        read.server_id = option.data;
        server_seen = true;
        break;
      case kDhcp6OptionStatusCode: {
        const auto status = StatusOf(option.data);
        if (!status) return std::nullopt;
        if (!std::exchange(status_seen, true)) read.status = *status;
        break;
      }
      case kDhcp6OptionPreference:
        if (option.data.size() != 1) return std::nullopt;
        if (!std::exchange(preference_seen, true)) read.preference = option.data[0];
        break;
      case kDhcp6OptionRapidCommit: read.rapid_commit = true; break;
      case kDhcp6OptionIaNa: {
        auto ia = ParseDhcp6IaNa(option.data);
        if (!ia) return std::nullopt;
        if (ia->iaid == iaid && !read.ia) read.ia = std::move(*ia);
        break;
      }
      default: break;
    }
  }
  if (!server_seen || client_seen != !client_id.empty()) return std::nullopt;
  return read;
}

Result<Buffer> BuildDhcp6ClientMessage(const Dhcp6ClientMessage& message) {
  size_t size = kDhcp6HeaderSize + kDhcp6OptionHeader + sizeof(uint16_t);
  if (!message.client_id.empty()) size += kDhcp6OptionHeader + message.client_id.size();
  if (!message.server_id.empty()) size += kDhcp6OptionHeader + message.server_id.size();
  if (message.iaid)
    size += kDhcp6OptionHeader + kIaNaFixedSize + message.addresses.size() * (kDhcp6OptionHeader + kIaAddressFixedSize);
  if (message.rapid_commit) size += kDhcp6OptionHeader;
  for (const Bytes option : message.extra_options) size += option.size();
  const size_t ia_size = kIaNaFixedSize + message.addresses.size() * (kDhcp6OptionHeader + kIaAddressFixedSize);
  if (ia_size > UINT16_MAX) return EFI_INVALID_PARAMETER;

  Buffer bytes = TRY(Buffer::OfSize(size));
  ByteWriter writer(bytes);
  writer.WriteBigEndian((uint32_t{message.type} << 24) | (message.transaction_id & kTransactionIdMask));
  if (!message.client_id.empty()) WriteOption(writer, kDhcp6OptionClientId, message.client_id);
  if (!message.server_id.empty()) WriteOption(writer, kDhcp6OptionServerId, message.server_id);
  writer.WriteBigEndian(uint16_t{kDhcp6OptionElapsedTime}).WriteBigEndian(uint16_t{2}).WriteBigEndian(message.elapsed);
  if (message.iaid) {
    // T1 and T2 of 0 leave the times to the server.
    writer.WriteBigEndian(uint16_t{kDhcp6OptionIaNa}).WriteBigEndian(static_cast<uint16_t>(ia_size));
    writer.WriteBigEndian(*message.iaid).WriteBigEndian(uint32_t{0}).WriteBigEndian(uint32_t{0});
    for (const Dhcp6IaAddress& address : message.addresses) {
      writer.WriteBigEndian(uint16_t{kDhcp6OptionIaAddress}).WriteBigEndian(uint16_t{kIaAddressFixedSize});
      writer.Write(address.address).WriteBigEndian(address.preferred_lifetime).WriteBigEndian(address.valid_lifetime);
    }
  }
  if (message.rapid_commit) WriteOption(writer, kDhcp6OptionRapidCommit, {});
  for (const Bytes option : message.extra_options) writer.WriteBytes(option);
  TRY(writer.Finish());
  return bytes;
}

}  // namespace lumvo::firmware_core::network::dhcp6
