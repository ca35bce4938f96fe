// What UDP over IPv6 has of its own: its protocol records, the settings that the IPv6 child is given, the source that
// the checksum must cover even where the IPv6 layer picks it, a checksum that is never left out, and ICMPv6's errors
// and port-unreachable message.
#pragma once

#include <array>
#include <optional>

#include "base/containers/buffer.h"
#include "base/net/address.h"
#include "base/net/checksum.h"
#include "base/net/ip_headers.h"
#include "firmware_core/network/udp/ipv4_family.h"
#include "uefi/protocol/ip6.h"
#include "uefi/protocol/udp6.h"

namespace lumvo::firmware_core::network::udp {

// An address that compares, as the engine's code compares addresses.
struct Ipv6Address {
  EFI_IPv6_ADDRESS bytes{};

  friend bool operator==(const Ipv6Address& first, const Ipv6Address& second) {
    return std::ranges::equal(first.bytes.Addr, second.bytes.Addr);
  }
};

struct Udp6Family {
  static constexpr bool kIpv6 = true;
  // IPv6 has no header checksum of its own, so UDP's may not be left out: a received 0 is dropped.
  static constexpr bool kChecksumRequired = true;
  static constexpr uint64_t kChildSignature = "UDP6"_signature;
  static constexpr uint64_t kServiceSignature = "UD6S"_signature;
  static constexpr const CHAR16* kDriverName = u"UDP6 Network Service Driver";
  static constexpr const CHAR16* kServiceName = u"UDPv6 Network Service";
  // The payload length field covers the UDP header; jumbograms are not sent.
  static constexpr uint32_t kLargestPayload = UINT16_MAX - 8;

  using Protocol = EFI_UDP6_PROTOCOL;
  using ConfigData = EFI_UDP6_CONFIG_DATA;
  using Token = EFI_UDP6_COMPLETION_TOKEN;
  using SessionData = EFI_UDP6_SESSION_DATA;
  using TransmitData = EFI_UDP6_TRANSMIT_DATA;
  using ReceiveData = EFI_UDP6_RECEIVE_DATA;
  using FragmentData = EFI_UDP6_FRAGMENT_DATA;
  using IpProtocol = EFI_IP6_PROTOCOL;
  using IpConfigData = EFI_IP6_CONFIG_DATA;
  using IpModeData = EFI_IP6_MODE_DATA;
  using IpToken = EFI_IP6_COMPLETION_TOKEN;
  using IpReceiveData = EFI_IP6_RECEIVE_DATA;
  using IpTransmitData = EFI_IP6_TRANSMIT_DATA;
  using IpOverrideData = EFI_IP6_OVERRIDE_DATA;
  using IpFragment = EFI_IP6_FRAGMENT_DATA;
  using WireAddress = EFI_IPv6_ADDRESS;
  using Address = Ipv6Address;

  static Address FromWire(const WireAddress& address) { return {address}; }
  static WireAddress ToWire(const Address& address) { return address.bytes; }
  static bool IsZero(const Address& address) { return IsIpv6AddressZero(address.bytes); }

  static bool IsUsableUnicast(const Address& address) { return IsIpv6UsableUnicast(address.bytes); }
  static bool IsMulticast(const WireAddress& address) { return IsIpv6Multicast(address); }

  static Address Station(const ConfigData& configuration) { return FromWire(configuration.StationAddress); }
  static Address Remote(const ConfigData& configuration) { return FromWire(configuration.RemoteAddress); }
  static bool IsValid(const ConfigData& configuration) {
    const Address station = Station(configuration), remote = Remote(configuration);
    return (IsZero(station) || IsUsableUnicast(station)) && (IsZero(remote) || IsUsableUnicast(remote));
  }
  static bool SameBinding(const ConfigData& requested, const ConfigData& own) {
    return (requested.AcceptPromiscuous != 0) == (own.AcceptPromiscuous != 0) && Station(requested) == Station(own);
  }
  static IpConfigData IpSettings(const ConfigData& requested, uint8_t protocol) {
    return {
        .DefaultProtocol = protocol,
        .AcceptAnyProtocol = false,
        .AcceptIcmpErrors = true,
        .AcceptPromiscuous = requested.AcceptPromiscuous,
        .DestinationAddress = {},
        .StationAddress = requested.StationAddress,
        .TrafficClass = requested.TrafficClass,
        .HopLimit = requested.HopLimit,
        .FlowLabel = 0,
        .ReceiveTimeout = 0,
        .TransmitTimeout = 0,
    };
  }
  // The child's own address; a child at :: answers from whichever address the layer picks.
  static Address CurrentStation(IpProtocol& /*ip*/, const ConfigData& configuration) { return Station(configuration); }
  // The child's address, else the one that the layer sends from to the destination: the link-local address within
  // the link, else the one that shares the longest prefix with it. Zero while the interface has none.
  static Address SourceFor(IpProtocol& ip, const ConfigData& configuration, const Address& destination);
  // Every datagram goes out from an address; :: is never a source for UDP.
  static bool NeedsSource(const ConfigData& /*own*/) { return true; }
  // The IPv6 child cannot be told another source: a datagram's own must be the one that it uses anyway.
  static Result<void> CheckSend(const TransmitData& /*data*/, const ConfigData& /*own*/) { return {}; }
  static bool Override(const ConfigData& own, const IpConfigData& ip_settings, const TransmitData& /*data*/,
                       const Address& /*source*/, bool /*own_source*/, IpOverrideData& override) {
    if (own.HopLimit == ip_settings.HopLimit) return false;
    override = {.Protocol = kIpProtocolUdp, .HopLimit = own.HopLimit, .FlowLabel = ip_settings.FlowLabel};
    return true;
  }
  static uint16_t SumPseudoHeader(const Address& source, const Address& destination, uint16_t length) {
    return SumIpv6PseudoHeader(source.bytes, destination.bytes, kIpProtocolUdp, length);
  }

  static Address Source(const IpReceiveData& data) { return FromWire(data.Header->SourceAddress); }
  static Address Destination(const IpReceiveData& data) { return FromWire(data.Header->DestinationAddress); }

  static std::optional<QuotedDatagram<Address>> ParseIcmpError(Bytes message);
  static Result<void> BuildPortUnreachable(const IpReceiveData& datagram, Buffer& message, IpOverrideData& override);
};

}  // namespace lumvo::firmware_core::network::udp
