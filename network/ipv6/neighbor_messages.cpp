// Reads and writes the neighbor discovery messages. Sizes come from the message itself, never from the datagram's
// payload length, which also counts the extension headers in front of it.
#include "network/ipv6/neighbor_messages.h"

#include <algorithm>

#include "base/memory/byte_reader.h"

namespace lumvo::network::ipv6 {
namespace {

constexpr size_t kOptionHeaderSize = 2;
constexpr size_t kMtuOptionSize = 8;

// The fixed sizes that options of some types must have, in units.
constexpr size_t RequiredUnits(uint8_t type) {
  switch (type) {
    case kNdPrefixInformation: return NdPrefixInformation::kSize / kNdOptionUnit;
    case kNdMtu: return kMtuOptionSize / kNdOptionUnit;
    default: return 0;
  }
}

Result<EFI_IPv6_ADDRESS> ReadAddress(ByteReader& reader) {
  EFI_IPv6_ADDRESS address{};
  const Bytes bytes = TRY(reader.Take(sizeof(address)));
  std::copy(bytes.begin(), bytes.end(), address.Addr);
  return address;
}

// The reserved word behind the ICMPv6 header that some messages carry: its first byte holds their flags.
Result<uint8_t> ReadFlagsWord(ByteReader& reader) {
  const uint32_t word = TRY(reader.ReadBigEndian<uint32_t>());
  return static_cast<uint8_t>(word >> 24);
}

void WriteAddress(ByteWriter& writer, const EFI_IPv6_ADDRESS& address) { writer.WriteBytes(Bytes(address.Addr)); }

void WriteLinkAddressOption(ByteWriter& writer, NdOptionType type, const LinkAddress& address) {
  writer.Write(uint8_t{type}).Write(uint8_t{kLinkAddressOptionSize / kNdOptionUnit}).WriteBytes(Bytes(address));
}

void WriteHeader(ByteWriter& writer, uint8_t type) { writer.Write(type).Write(uint8_t{0}).Write(uint16_t{0}); }

}  // namespace

Result<NdOptions> NdOptions::Parse(Bytes options) {
  ByteReader reader(options);
  while (!reader.AtEnd()) {
    const Bytes header = TRY(reader.Take(kOptionHeaderSize));
    const size_t units = header[1];
    if (units == 0) return EFI_INVALID_PARAMETER;
    const size_t required = RequiredUnits(header[0]);
    if (required != 0 && units != required) return EFI_INVALID_PARAMETER;
    if ((header[0] == kNdSourceLinkAddress || header[0] == kNdTargetLinkAddress) &&
        units * kNdOptionUnit < kOptionHeaderSize + kEthernetAddressSize) {
      return EFI_INVALID_PARAMETER;
    }
    TRY(reader.Skip(units * kNdOptionUnit - kOptionHeaderSize));
  }
  NdOptions parsed;
  parsed.bytes_ = options;
  return parsed;
}

void NdOptions::ForEachOption(FunctionView<void(uint8_t type, Bytes option)> visit) const {
  // Parse has seen every option fit, so the walk needs no checks of its own.
  for (size_t offset = 0; offset < bytes_.size();) {
    const size_t size = bytes_[offset + 1] * kNdOptionUnit;
    visit(bytes_[offset], bytes_.subspan(offset, size));
    offset += size;
  }
}

std::optional<LinkAddress> NdOptions::LinkAddressOption(NdOptionType type) const {
  std::optional<LinkAddress> found;
  bool seen = false;
  ForEachOption([&](uint8_t option_type, Bytes option) {
    if (seen || option_type != type) return;
    seen = true;
    LinkAddress address;
    std::copy_n(option.begin() + kOptionHeaderSize, address.size(), address.begin());
    if (std::ranges::any_of(address, [](uint8_t byte) { return byte != 0; })) found = address;
  });
  return found;
}

bool NdOptions::HasOption(NdOptionType type) const {
  bool has = false;
  ForEachOption([&](uint8_t option_type, Bytes) { has = has || option_type == type; });
  return has;
}

void NdOptions::ForEachPrefix(FunctionView<void(const NdPrefixInformation&)> visit) const {
  ForEachOption([&](uint8_t type, Bytes option) {
    if (type != kNdPrefixInformation) return;
    ByteReader reader(option.subspan(kOptionHeaderSize));
    NdPrefixInformation prefix;
    prefix.prefix_length = *reader.Read<uint8_t>();
    const uint8_t flags = *reader.Read<uint8_t>();
    prefix.on_link = (flags & NdPrefixInformation::kOnLinkFlag) != 0;
    prefix.autonomous = (flags & NdPrefixInformation::kAutonomousFlag) != 0;
    prefix.valid_lifetime = *reader.ReadBigEndian<uint32_t>();
    prefix.preferred_lifetime = *reader.ReadBigEndian<uint32_t>();
    Ignore(reader.Skip(sizeof(uint32_t)));
    prefix.prefix = *ReadAddress(reader);
    visit(prefix);
  });
}

Result<NdHeader> NdHeader::Parse(ByteReader& reader, uint8_t type) {
  NdHeader header;
  header.type = TRY(reader.Read<uint8_t>());
  const uint8_t code = TRY(reader.Read<uint8_t>());
  header.checksum = TRY(reader.Read<uint16_t>());
  if (header.type != type || code != 0) return EFI_INVALID_PARAMETER;
  return header;
}

Result<NeighborSolicitation> NeighborSolicitation::Parse(Bytes message) {
  ByteReader reader(message);
  TRY(NdHeader::Parse(reader, kNeighborSolicitationType));
  TRY(reader.Skip(sizeof(uint32_t)));
  NeighborSolicitation parsed;
  parsed.target = TRY(ReadAddress(reader));
  parsed.options = TRY(NdOptions::Parse(reader.Rest()));
  return parsed;
}

Result<NeighborAdvertisement> NeighborAdvertisement::Parse(Bytes message) {
  ByteReader reader(message);
  TRY(NdHeader::Parse(reader, kNeighborAdvertisementType));
  const uint8_t flags = TRY(ReadFlagsWord(reader));
  NeighborAdvertisement parsed;
  parsed.router = (flags & kRouterFlag) != 0;
  parsed.solicited = (flags & kSolicitedFlag) != 0;
  parsed.override_flag = (flags & kOverrideFlag) != 0;
  parsed.target = TRY(ReadAddress(reader));
  parsed.options = TRY(NdOptions::Parse(reader.Rest()));
  return parsed;
}

Result<RouterAdvertisement> RouterAdvertisement::Parse(Bytes message) {
  ByteReader reader(message);
  TRY(NdHeader::Parse(reader, kRouterAdvertisementType));
  RouterAdvertisement parsed;
  parsed.current_hop_limit = TRY(reader.Read<uint8_t>());
  const uint8_t flags = TRY(reader.Read<uint8_t>());
  parsed.managed = (flags & kManagedFlag) != 0;
  parsed.other_configuration = (flags & kOtherConfigurationFlag) != 0;
  parsed.router_lifetime = TRY(reader.ReadBigEndian<uint16_t>());
  parsed.reachable_time = TRY(reader.ReadBigEndian<uint32_t>());
  parsed.retransmission_timer = TRY(reader.ReadBigEndian<uint32_t>());
  parsed.options = TRY(NdOptions::Parse(reader.Rest()));
  return parsed;
}

Result<Redirect> Redirect::Parse(Bytes message) {
  ByteReader reader(message);
  TRY(NdHeader::Parse(reader, kRedirectType));
  TRY(reader.Skip(sizeof(uint32_t)));
  Redirect parsed;
  parsed.target = TRY(ReadAddress(reader));
  parsed.destination = TRY(ReadAddress(reader));
  parsed.options = TRY(NdOptions::Parse(reader.Rest()));
  bool long_target_option = false;
  const Bytes options = parsed.options.bytes();
  for (size_t offset = 0; offset < options.size(); offset += options[offset + 1] * kNdOptionUnit) {
    long_target_option |= options[offset] == kNdTargetLinkAddress && options[offset + 1] != 1;
  }
  if (long_target_option) return EFI_INVALID_PARAMETER;
  return parsed;
}

Result<void> WriteRouterSolicitation(ByteWriter& writer) {
  WriteHeader(writer, kRouterSolicitationType);
  writer.Write(uint32_t{0});
  return writer.Finish().Status();
}

Result<void> WriteNeighborSolicitation(ByteWriter& writer, const EFI_IPv6_ADDRESS& target, const LinkAddress* source) {
  WriteHeader(writer, kNeighborSolicitationType);
  writer.Write(uint32_t{0});
  WriteAddress(writer, target);
  if (source != nullptr) WriteLinkAddressOption(writer, kNdSourceLinkAddress, *source);
  return writer.Finish().Status();
}

Result<void> WriteNeighborAdvertisement(ByteWriter& writer, uint8_t flags, const EFI_IPv6_ADDRESS& target,
                                        const LinkAddress& own) {
  WriteHeader(writer, kNeighborAdvertisementType);
  writer.Write(flags).Write(uint8_t{0}).Write(uint16_t{0});
  WriteAddress(writer, target);
  WriteLinkAddressOption(writer, kNdTargetLinkAddress, own);
  return writer.Finish().Status();
}

}  // namespace lumvo::network::ipv6
