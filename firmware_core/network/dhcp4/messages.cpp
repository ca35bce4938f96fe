// Building the client's messages and reading the servers' replies.
#include "firmware_core/network/dhcp4/messages.h"

#include <algorithm>

#include "base/net/address.h"

namespace lumvo::firmware_core::network::dhcp4 {
namespace {

// Some servers ignore shorter messages, which the first clients never sent.
constexpr size_t kSmallestMessage = 300;
constexpr size_t kLargestMessage = 65535 - 20 - 8;
constexpr uint8_t kDefaultParameters[] = {kDhcp4OptionSubnetMask, kDhcp4OptionRouter, kDhcp4OptionDnsServers};
constexpr size_t kAddressSize = 4;

// The client writes these itself.
constexpr bool IsClientsOwn(uint8_t code) {
  return code == kDhcp4OptionPad || code == kDhcp4OptionEnd || code == kDhcp4OptionMessageType ||
         code == kDhcp4OptionRequestedAddress || code == kDhcp4OptionServerIdentifier;
}

std::array<uint8_t, kAddressSize> AddressBytes(uint32_t address) {
  const EFI_IPv4_ADDRESS network = Ipv4ToNetwork(address);
  return std::to_array(network.Addr);
}

uint32_t AddressIn(Bytes data) {
  return data.size() >= kAddressSize ? Ipv4ToHost(*ReadAt<EFI_IPv4_ADDRESS>(data, 0)) : 0;
}

std::optional<Bytes> OptionData(const Dhcp4Message& message, uint8_t code) {
  const auto found = FindDhcp4Option(message, code);
  if (!found || !*found) return std::nullopt;
  return (*found)->Data();
}

// A network's natural mask, for a server that gives none.
uint32_t ClassMask(uint32_t address) {
  switch (ClassifyIpv4Address(address)) {
    case Ipv4AddressClass::kA: return 0xFF000000;
    case Ipv4AddressClass::kB: return 0xFFFF0000;
    default: return 0xFFFFFF00;
  }
}

}  // namespace

Result<OwnedPacket> OwnedPacket::Of(Bytes message) {
  OwnedPacket packet;
  packet.buffer_ = TRY(Buffer::OfSize(kRecordHeader + message.size()));
  const auto length = static_cast<uint32_t>(message.size());
  Store(packet.buffer_, offsetof(EFI_DHCP4_PACKET, Size), length);
  Store(packet.buffer_, offsetof(EFI_DHCP4_PACKET, Length), length);
  MemoryMove(MutableBytes(packet.buffer_).subspan(kRecordHeader), message);
  return packet;
}

Result<OwnedPacket> OwnedPacket::CopyOf(const EFI_DHCP4_PACKET& packet) { return Of(TRY(MessageOf(packet))); }

Result<Bytes> MessageOf(const EFI_DHCP4_PACKET& packet) {
  if (packet.Length > packet.Size || packet.Length < Dhcp4Message::kMinimumSize || packet.Length > kLargestMessage)
    return EFI_INVALID_PARAMETER;
  return BytesAt(&packet.Dhcp4, packet.Length);
}

Result<OwnedPacket> BuildClientMessage(const ClientIdentity& identity, const ClientMessage& message,
                                       std::span<const EFI_DHCP4_PACKET_OPTION* const> caller_options) {
  BufferBuilder options;
  const auto write_option = [&](uint8_t code, Bytes data) {
    uint8_t head[] = {code, static_cast<uint8_t>(data.size())};
    options.WriteBytes(head).WriteBytes(data);
  };
  const uint8_t type = message.type;
  write_option(kDhcp4OptionMessageType, BytesOf(type));
  if (message.requested_address != 0)
    write_option(kDhcp4OptionRequestedAddress, AddressBytes(message.requested_address));
  if (message.server != 0) write_option(kDhcp4OptionServerIdentifier, AddressBytes(message.server));
  bool asks = false;
  for (const EFI_DHCP4_PACKET_OPTION* option : caller_options) {
    if (IsClientsOwn(option->OpCode)) continue;
    asks = asks || option->OpCode == kDhcp4OptionParameterRequestList;
    write_option(option->OpCode, BytesAt(option->Data, option->Length));
  }
  if (!asks) write_option(kDhcp4OptionParameterRequestList, kDefaultParameters);
  options.Write(uint8_t{kDhcp4OptionEnd});
  Buffer option_bytes = TRY(options.Finish());
  const size_t size = std::max(Dhcp4Message::kMinimumSize + option_bytes.size(), kSmallestMessage);
  if (size > kLargestMessage) return EFI_INVALID_PARAMETER;
  TRY(option_bytes.Resize(size - Dhcp4Message::kMinimumSize));

  const std::array<uint8_t, Dhcp4Message::kServerNameSize> server_name{};
  const std::array<uint8_t, Dhcp4Message::kFileSize> file{};
  const Dhcp4Message wire{
      .operation = Dhcp4Message::kBootRequest,
      .hardware_type = identity.hardware_type,
      .hardware_length = identity.hardware_length,
      .transaction_id = identity.transaction_id,
      .flags = Dhcp4Message::kBroadcastFlag,
      .client_hardware = identity.hardware,
      .server_name = server_name,
      .file = file,
      .options = option_bytes,
  };
  Buffer bytes = TRY(Buffer::OfSize(size));
  ByteWriter writer(bytes);
  TRY(wire.Write(writer));
  TRY(writer.Finish());
  return OwnedPacket::Of(bytes);
}

std::optional<Reply> ParseReply(Bytes bytes, const ClientIdentity& identity) {
  ByteReader reader(bytes);
  auto message = Dhcp4Message::Parse(reader);
  if (!message || message->operation != Dhcp4Message::kBootReply ||
      message->transaction_id != identity.transaction_id || message->hardware_length != identity.hardware_length ||
      !std::ranges::equal(std::span(message->client_hardware).first(identity.hardware_length),
                          std::span(identity.hardware).first(identity.hardware_length)))
    return std::nullopt;
  const auto type = OptionData(*message, kDhcp4OptionMessageType);
  if (!type || type->size() != 1 || CountDhcp4Options(*message).Status() != EFI_SUCCESS) return std::nullopt;
  const auto server = OptionData(*message, kDhcp4OptionServerIdentifier);
  return Reply{.message = *message,
               .type = static_cast<Dhcp4MessageType>((*type)[0]),
               .server = server && server->size() == kAddressSize ? AddressIn(*server) : 0};
}

bool IsUsableOffer(const Reply& offer) {
  const uint32_t address = offer.message.your_address;
  return offer.type == kDhcp4Offer && offer.server != 0 && address != 0 && address != kIpv4Broadcast &&
         ClassifyIpv4Address(address) <= Ipv4AddressClass::kC;
}

Lease LeaseOf(const Reply& acknowledgement) {
  const Dhcp4Message& message = acknowledgement.message;
  Lease lease{.address = message.your_address,
              .mask = ClassMask(message.your_address),
              .server = acknowledgement.server != 0 ? acknowledgement.server : message.server_address,
              .seconds = 0xFFFFFFFF};
  if (const auto mask = OptionData(message, kDhcp4OptionSubnetMask); mask && mask->size() == kAddressSize)
    lease.mask = AddressIn(*mask);
  if (const auto routers = OptionData(message, kDhcp4OptionRouter); routers && routers->size() % kAddressSize == 0)
    lease.router = AddressIn(*routers);
  if (const auto time = OptionData(message, kDhcp4OptionLeaseTime); time && time->size() == sizeof(uint32_t))
    lease.seconds = std::byteswap(*ReadAt<uint32_t>(*time, 0));
  return lease;
}

}  // namespace lumvo::firmware_core::network::dhcp4
