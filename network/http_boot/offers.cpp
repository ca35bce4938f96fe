// Reading DHCPv4 and DHCPv6 offers for HTTP boot, and choosing among them. Every length that an option claims is
// checked against the packet before anything of it is used, and a packet is kept exactly as it came.
#include "network/http_boot/offers.h"

#include "base/memory/byte_reader.h"
#include "base/net/dhcp_message.h"

namespace lumvo::network::http_boot {
namespace {

constexpr uint8_t kDhcp4OptionBootFileSize = 13;
constexpr uint8_t kDhcp4OptionBootFile = 67;
constexpr size_t kIpv4AddressSize = 4, kIpv6AddressSize = 16;

constexpr uint16_t kDhcp6OptionIaNa = 3;
constexpr uint16_t kDhcp6OptionStatusCode = 13;
constexpr uint16_t kDhcp6OptionVendorClass = 16;
constexpr uint16_t kDhcp6OptionDnsServers = 23;
constexpr uint16_t kDhcp6OptionBootFileUrl = 59;
constexpr uint16_t kDhcp6OptionBootFileParameters = 60;
constexpr size_t kDhcp6MessageHeader = 4;
constexpr size_t kIaNaFixedPart = 12;   // IAID, T1, T2.
constexpr size_t kVendorClassHead = 6;  // Enterprise number and the length of the first class.
constexpr uint16_t kDhcp6StatusSuccess = 0;

bool BeginsWithHttpClient(Bytes data) {
  return data.size() >= kHttpClientClass.size() && AsAscii(data).starts_with(kHttpClientClass);
}

// The text in front of the first zero byte.
AsciiText TextOf(Bytes data) {
  const AsciiText text = AsAscii(data);
  return text.substr(0, text.find('\0'));
}

Result<Buffer> PacketRecord(Bytes message) {
  if (message.size() > kLargestOffer) return EFI_BUFFER_TOO_SMALL;
  Buffer record = TRY(Buffer::OfSize(kPacketRecordHeader + kOfferPacketRoom));
  Store(record, 0, kOfferPacketRoom);
  Store(record, sizeof(uint32_t), static_cast<uint32_t>(message.size()));
  MemoryMove(MutableBytes(record).subspan(kPacketRecordHeader), message);
  return record;
}

// The part that both versions share: the URI's type, with whether the offer gives an address and name servers.
Result<void> Classify(Offer& offer, bool gives_address, bool is_http, AsciiText uri, IpVersion version) {
  const bool has_dns = !offer.name_servers.empty();
  if (!is_http) {
    if (!gives_address) return EFI_UNSUPPORTED;
    offer.type = has_dns ? kOfferDnsOnly : kOfferAddressOnly;
    return {};
  }
  if (uri.empty()) return EFI_UNSUPPORTED;
  offer.uri = TRY(AsciiString::From(uri));
  const auto parsed = ParseUrlText(offer.Uri());
  if (!parsed) return EFI_UNSUPPORTED;
  offer.uri_parse = *parsed;
  const bool literal = version == IpVersion::k4 ? IsIpv4LiteralHost(offer.Uri(), offer.uri_parse)
                                                : UrlIpv6Host(offer.Uri(), offer.uri_parse).has_value();
  if (!gives_address)
    offer.type = literal ? kOfferProxyIp : kOfferProxyName;
  else if (literal)
    offer.type = has_dns ? kOfferIpUriDns : kOfferIpUri;
  else
    offer.type = has_dns ? kOfferNameUriDns : kOfferNameUri;
  return {};
}

// The options that HTTP boot reads, first of each code, with their lengths checked.
struct Dhcp4Seen {
  std::optional<Bytes> class_identifier, boot_file, name_servers;
  uint8_t overload = 0;
};

Result<Dhcp4Seen> SeeDhcp4Options(const Dhcp4Message& message) {
  Dhcp4Seen seen;
  bool seen_codes[256] = {};
  Dhcp4Options walk(message);
  while (const auto option = TRY(walk.Next())) {
    const uint8_t code = option->Code();
    if (std::exchange(seen_codes[code], true)) continue;
    const Bytes data = option->Data();
    const auto need = [&](bool sound) -> Result<void> { return sound ? Result<void>() : EFI_INVALID_PARAMETER; };
    switch (code) {
      case kDhcp4OptionOverload:
        TRY(need(data.size() == 1));
        seen.overload = data[0];
        break;
      case kDhcp4OptionMaximumMessageSize:
      case kDhcp4OptionBootFileSize: TRY(need(data.size() == sizeof(uint16_t))); break;
      case kDhcp4OptionMessageType: TRY(need(data.size() == 1)); break;
      case kDhcp4OptionServerIdentifier: TRY(need(data.size() == kIpv4AddressSize)); break;
      case kDhcp4OptionDnsServers:
        TRY(need(!data.empty() && data.size() % kIpv4AddressSize == 0));
        seen.name_servers = data;
        break;
      case kDhcp4OptionClassIdentifier: seen.class_identifier = data; break;
      case kDhcp4OptionBootFile:
        TRY(need(!data.empty() && data[0] != 0));
        seen.boot_file = data;
        break;
      default: break;
    }
  }
  return seen;
}

}  // namespace

Result<Offer> ReadDhcp4Offer(Bytes bytes) {
  ByteReader reader(bytes);
  const Dhcp4Message message = TRY(Dhcp4Message::Parse(reader));
  const Dhcp4Seen seen = TRY(SeeDhcp4Options(message));
  AsciiText uri;
  if (seen.boot_file)
    uri = TextOf(*seen.boot_file);
  else if ((seen.overload & Dhcp4Options::kFile) == 0)
    uri = TextOf(message.file);
  Offer offer;
  if (seen.name_servers) offer.name_servers = TRY(Buffer::CopyOf(*seen.name_servers));
  const bool gives_address = (message.your_address >> 24) != 0;
  const bool is_http = seen.class_identifier && BeginsWithHttpClient(*seen.class_identifier);
  TRY(Classify(offer, gives_address, is_http, uri, IpVersion::k4));
  offer.packet = TRY(PacketRecord(bytes));
  return offer;
}

Result<Offer> ReadDhcp6Offer(Bytes bytes) {
  ByteReader reader(bytes);
  TRY(reader.Skip(kDhcp6MessageHeader));
  std::optional<Bytes> ia_na, url, vendor_class, name_servers;
  while (!reader.AtEnd()) {
    const auto code = TRY(reader.ReadBigEndian<uint16_t>());
    const auto length = TRY(reader.ReadBigEndian<uint16_t>());
    const Bytes data = TRY(reader.Take(length));
    switch (code) {
      case kDhcp6OptionIaNa: ia_na = data; break;
      case kDhcp6OptionBootFileUrl: url = data; break;
      case kDhcp6OptionVendorClass: vendor_class = data; break;
      case kDhcp6OptionDnsServers: name_servers = data; break;
      case kDhcp6OptionBootFileParameters:
      default: break;
    }
  }
  bool gives_address = false;
  if (ia_na) {
    ByteReader ia(*ia_na);
    TRY(ia.Skip(kIaNaFixedPart));
    gives_address = true;
    while (!ia.AtEnd()) {
      const auto code = TRY(ia.ReadBigEndian<uint16_t>());
      const auto length = TRY(ia.ReadBigEndian<uint16_t>());
      ByteReader data(TRY(ia.Take(length)));
      if (code == kDhcp6OptionStatusCode) gives_address = TRY(data.ReadBigEndian<uint16_t>()) == kDhcp6StatusSuccess;
    }
  }
  bool is_http = false;
  if (vendor_class && vendor_class->size() > kVendorClassHead + kHttpClientClass.size() - 1) {
    ByteReader vendor(*vendor_class);
    TRY(vendor.Skip(sizeof(uint32_t)));
    const auto length = TRY(vendor.ReadBigEndian<uint16_t>());
    is_http = BeginsWithHttpClient(TRY(vendor.Take(length)));
  }
  if (name_servers && (name_servers->empty() || name_servers->size() % kIpv6AddressSize != 0))
    return EFI_INVALID_PARAMETER;
  if (url && url->empty()) return EFI_INVALID_PARAMETER;
  Offer offer;
  if (name_servers) offer.name_servers = TRY(Buffer::CopyOf(*name_servers));
  TRY(Classify(offer, gives_address, is_http, url ? TextOf(*url) : AsciiText(), IpVersion::k6));
  offer.packet = TRY(PacketRecord(bytes));
  return offer;
}

void OfferCache::Clear() {
  for (Offer& offer : std::span(offers_).first(count_)) offer = Offer{};
  count_ = 0;
  per_type_count_ = {};
  selected_.reset();
  proxy_type_ = kNoProxy;
}

bool OfferCache::Take(Offer offer) {
  if (count_ == kSlotCount || offer.packet.size() != kPacketRecordHeader + kOfferPacketRoom) return false;
  const OfferType type = offer.type;
  per_type_[type][per_type_count_[type]++] = static_cast<uint8_t>(count_);
  offers_[count_++] = std::move(offer);
  return true;
}

std::optional<size_t> OfferCache::FirstOf(OfferType type) const {
  if (per_type_count_[type] == 0) return std::nullopt;
  return per_type_[type][0];
}

void OfferCache::ChooseDhcpOffer(bool uri_from_path) {
  selected_.reset();
  proxy_type_ = kNoProxy;
  if (uri_from_path) {
    for (const OfferType type : {kOfferDnsOnly, kOfferIpUriDns, kOfferNameUriDns, kOfferAddressOnly, kOfferIpUri}) {
      if ((selected_ = FirstOf(type))) return;
    }
    return;
  }
  for (const OfferType type : {kOfferIpUri, kOfferIpUriDns, kOfferNameUriDns}) {
    if ((selected_ = FirstOf(type))) return;
  }
  if (FirstOf(kOfferAddressOnly) && FirstOf(kOfferProxyIp)) {
    selected_ = FirstOf(kOfferAddressOnly);
    proxy_type_ = kOfferProxyIp;
    return;
  }
  if (!FirstOf(kOfferDnsOnly)) return;
  for (const OfferType proxy : {kOfferProxyIp, kOfferProxyName, kOfferNameUri}) {
    if (FirstOf(proxy)) {
      selected_ = FirstOf(kOfferDnsOnly);
      proxy_type_ = proxy;
      return;
    }
  }
}

const Offer* OfferCache::UriOffer() const {
  if (!selected_) return nullptr;
  if (proxy_type_ == kNoProxy) return &offers_[*selected_];
  return &offers_[*FirstOf(static_cast<OfferType>(proxy_type_))];
}

}  // namespace lumvo::network::http_boot
