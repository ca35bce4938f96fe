// The DHCP offers of one HTTP boot: what each says (an address, an HTTP boot URI, name servers), the eight kinds that
// this makes, a cache of sixteen, and the choice of the offer to take and the one whose URI to fetch.
#pragma once

#include <array>
#include <optional>

#include "base/containers/buffer.h"
#include "base/containers/vector.h"
#include "network/http_boot/url.h"

namespace lumvo::network::http_boot {

// By what an offer gives: an address, an HTTP boot URI with a host of digits or of a name, and name servers.
enum OfferType : uint8_t {
  kOfferIpUri = 0,        // address, URI with an IP literal
  kOfferIpUriDns = 1,     // address, URI with an IP literal, name servers
  kOfferNameUriDns = 2,   // address, URI with a name, name servers
  kOfferDnsOnly = 3,      // address, name servers
  kOfferAddressOnly = 4,  // address
  kOfferProxyName = 5,    // URI with a name
  kOfferProxyIp = 6,      // URI with an IP literal
  kOfferNameUri = 7,      // address, URI with a name
  kOfferTypeCount = 8,
};

enum class IpVersion : uint8_t { k4 = 4, k6 = 6 };

inline constexpr AsciiText kHttpClientClass = "HTTPClient";
// Offers that do not fit a frame of the interface, with its headers, are never taken.
inline constexpr size_t kLargestOffer = 1472;
// Each slot's packet record has this room, and its copy of a packet lies in it as received.
inline constexpr uint32_t kOfferPacketRoom = 1480;
// The two sizes of EFI_DHCP4_PACKET and EFI_DHCP6_PACKET in front of the message.
inline constexpr size_t kPacketRecordHeader = 8;

struct Offer {
  // The bytes of the URI with a terminator, parsed; empty for an offer without one.
  AsciiText Uri() const { return uri.View(); }

  OfferType type = kOfferAddressOnly;
  Buffer packet;  // The packet record: room, length, then the message as received.
  AsciiString uri;
  UrlParseResult uri_parse;
  Buffer name_servers;  // As the option holds them: 4 bytes each for DHCPv4, 16 for DHCPv6.
};

// An offer as HTTP boot reads it. EFI_INVALID_PARAMETER for one that is malformed anywhere HTTP boot looks (an
// option running past its field, an overload, message-size, DNS or URI option of the wrong length, an IA_NA shorter
// than its fixed part); EFI_UNSUPPORTED for one that gives neither an address nor an HTTP boot URI, or announces HTTP
// boot without a URI that parses. Both are never cached.
Result<Offer> ReadDhcp4Offer(Bytes message);
Result<Offer> ReadDhcp6Offer(Bytes message);

// The offers of one exchange, in arrival order, and the choice among them.
class OfferCache {
 public:
  static constexpr size_t kSlotCount = 16;
  static constexpr uint8_t kNoProxy = kOfferTypeCount;

  void Clear();

  // Keeps an offer that was read; false when the cache is full or the packet too long.
  bool Take(Offer offer);

  // With a URI from the device path an offer only needs to give the address (and name servers, if it has them).
  // Otherwise the first offer that gives both, else one that gives an address beside one that gives a URI.
  void ChooseDhcpOffer(bool uri_from_path);

  size_t size() const { return count_; }
  const Offer& At(size_t index) const { return offers_[index]; }
  size_t CountOf(OfferType type) const { return per_type_count_[type]; }

  // The chosen offer, and the offer whose URI the boot fetches (the chosen one itself unless a proxy type was chosen);
  // null while none is chosen.
  Offer* Selected() { return selected_ ? &offers_[*selected_] : nullptr; }
  const Offer* UriOffer() const;
  uint8_t ProxyType() const { return proxy_type_; }

 private:
  std::optional<size_t> FirstOf(OfferType type) const;

  std::array<Offer, kSlotCount> offers_;
  size_t count_ = 0;
  std::array<std::array<uint8_t, kSlotCount>, kOfferTypeCount> per_type_{};  // Slots in arrival order.
  std::array<uint8_t, kOfferTypeCount> per_type_count_{};
  std::optional<size_t> selected_;
  uint8_t proxy_type_ = kNoProxy;
};

}  // namespace lumvo::network::http_boot
