// What UDP over IPv4 has of its own: its protocol records, addresses in host order, the settings that the IPv4 child
// is given, the pseudo header, and ICMP's errors and port-unreachable message.
#pragma once

#include <optional>

#include "base/containers/buffer.h"
#include "base/net/address.h"
#include "base/net/checksum.h"
#include "base/net/ip_headers.h"
#include "uefi/protocol/ip4.h"
#include "uefi/protocol/udp4.h"

namespace lumvo::firmware_core::network::udp {

// The ports and addresses of a datagram that an ICMP error quotes.
template <class Address>
struct QuotedDatagram {
  Address source{}, destination{};
  uint16_t source_port = 0, destination_port = 0;
};

struct Udp4Family {
  static constexpr bool kIpv6 = false;
  // A checksum of 0 says that the sender computed none.
  static constexpr bool kChecksumRequired = false;
  static constexpr uint64_t kChildSignature = "UDP4"_signature;
  static constexpr uint64_t kServiceSignature = "UDPS"_signature;
  static constexpr const CHAR16* kDriverName = u"UDP Network Service Driver";
  static constexpr const CHAR16* kServiceName = u"UDPv4 Network Service";
  // The largest payload that fits a datagram of 65535 bytes behind the smallest IPv4 header.
  static constexpr uint32_t kLargestPayload = Ipv4Header::kMaximumTotalLength - Ipv4Header::kMinimumSize - 8;

  using Protocol = EFI_UDP4_PROTOCOL;
  using ConfigData = EFI_UDP4_CONFIG_DATA;
  using Token = EFI_UDP4_COMPLETION_TOKEN;
  using SessionData = EFI_UDP4_SESSION_DATA;
  using TransmitData = EFI_UDP4_TRANSMIT_DATA;
  using ReceiveData = EFI_UDP4_RECEIVE_DATA;
  using FragmentData = EFI_UDP4_FRAGMENT_DATA;
  using IpProtocol = EFI_IP4_PROTOCOL;
  using IpConfigData = EFI_IP4_CONFIG_DATA;
  using IpModeData = EFI_IP4_MODE_DATA;
  using IpToken = EFI_IP4_COMPLETION_TOKEN;
  using IpReceiveData = EFI_IP4_RECEIVE_DATA;
  using IpTransmitData = EFI_IP4_TRANSMIT_DATA;
  using IpOverrideData = EFI_IP4_OVERRIDE_DATA;
  using IpFragment = EFI_IP4_FRAGMENT_DATA;
  using WireAddress = EFI_IPv4_ADDRESS;
  using Address = uint32_t;  // Host order.

  static Address FromWire(const WireAddress& address) { return Ipv4ToHost(address); }
  static WireAddress ToWire(Address address) { return Ipv4ToNetwork(address); }
  static bool IsZero(Address address) { return address == 0; }

  static bool IsUsableUnicast(Address address) {
    return address != 0 && address != kIpv4Broadcast && ClassifyIpv4Address(address) <= Ipv4AddressClass::kC;
  }
  static bool IsMulticast(const WireAddress& address) { return IsIpv4Multicast(Ipv4ToHost(address)); }

  // The child's own address; zero when it takes the interface's.
  static Address Station(const ConfigData& configuration) {
    return configuration.UseDefaultAddress != 0 ? 0 : FromWire(configuration.StationAddress);
  }
  static Address Remote(const ConfigData& configuration) { return FromWire(configuration.RemoteAddress); }
  static bool IsValid(const ConfigData& configuration) {
    const uint32_t remote = FromWire(configuration.RemoteAddress);
    return (configuration.UseDefaultAddress != 0 ||
            IsValidIp4Station(FromWire(configuration.StationAddress), FromWire(configuration.SubnetMask))) &&
           (remote == 0 || IsUsableUnicast(remote));
  }
  // Whether the two bind the child to the same addresses and decide alike what it receives.
  static bool SameBinding(const ConfigData& requested, const ConfigData& own) {
    const bool same_station =
        requested.UseDefaultAddress != 0 || (FromWire(requested.StationAddress) == FromWire(own.StationAddress) &&
                                             FromWire(requested.SubnetMask) == FromWire(own.SubnetMask));
    return (requested.AcceptBroadcast != 0) == (own.AcceptBroadcast != 0) &&
           (requested.AcceptPromiscuous != 0) == (own.AcceptPromiscuous != 0) &&
           (requested.UseDefaultAddress != 0) == (own.UseDefaultAddress != 0) && same_station;
  }
  // The time-outs are kept by the UDP child, and what each datagram carries goes with it; the rest decides what
  // arrives.
  static IpConfigData IpSettings(const ConfigData& requested, uint8_t protocol) {
    return {
        .DefaultProtocol = protocol,
        .AcceptAnyProtocol = false,
        .AcceptIcmpErrors = true,
        .AcceptBroadcast = requested.AcceptBroadcast,
        .AcceptPromiscuous = requested.AcceptPromiscuous,
        .UseDefaultAddress = requested.UseDefaultAddress,
        .StationAddress = requested.StationAddress,
        .SubnetMask = requested.SubnetMask,
        .TypeOfService = requested.TypeOfService,
        .TimeToLive = requested.TimeToLive,
        .DoNotFragment = requested.DoNotFragment,
        .RawData = false,
        .ReceiveTimeout = 0,
        .TransmitTimeout = 0,
    };
  }
  static Address CurrentStation(IpProtocol& ip, const ConfigData& configuration) {
    return SourceFor(ip, configuration, 0);
  }
  // The address that the IPv4 child sends from to the destination; zero while it has none.
  static Address SourceFor(IpProtocol& ip, const ConfigData& configuration, Address /*destination*/) {
    if (configuration.UseDefaultAddress == 0) return FromWire(configuration.StationAddress);
    IpModeData mode{};
    if (EFI_ERROR(ip.GetModeData(&ip, &mode, nullptr, nullptr)) || mode.IsConfigured == 0) return 0;
    return FromWire(mode.ConfigData.StationAddress);
  }
  // What a datagram may carry beyond the common checks: a gateway and a source of its own.
  static Result<void> CheckSend(const TransmitData& data, const ConfigData& /*own*/) {
    if (data.GatewayAddress != nullptr && !IsUsableUnicast(FromWire(*data.GatewayAddress)))
      return EFI_INVALID_PARAMETER;
    if (data.UdpSessionData != nullptr) {
      const Address source = FromWire(data.UdpSessionData->SourceAddress);
      if (source != 0 && !IsUsableUnicast(source)) return EFI_INVALID_PARAMETER;
    }
    return {};
  }
  // Whether the datagram needs settings of its own in place of the IPv4 child's: a source or gateway of its own, or
  // what the child's configuration changed since.
  static bool Override(const ConfigData& own, const IpConfigData& ip_settings, const TransmitData& data, Address source,
                       bool own_source, IpOverrideData& override) {
    if (own_source && data.GatewayAddress == nullptr && own.TimeToLive == ip_settings.TimeToLive &&
        own.TypeOfService == ip_settings.TypeOfService && (own.DoNotFragment != 0) == (ip_settings.DoNotFragment != 0))
      return false;
    override = {
        .SourceAddress = ToWire(source),
        .GatewayAddress = data.GatewayAddress != nullptr ? *data.GatewayAddress : WireAddress{},
        .Protocol = kIpProtocolUdp,
        .TypeOfService = own.TypeOfService,
        .TimeToLive = own.TimeToLive,
        .DoNotFragment = own.DoNotFragment,
    };
    return true;
  }
  // A child with an address of its own may send from 0.0.0.0, as a DHCP client does before it has one.
  static bool NeedsSource(const ConfigData& own) { return own.UseDefaultAddress != 0; }
  static uint16_t SumPseudoHeader(Address source, Address destination, uint16_t length) {
    return SumIpv4PseudoHeader(source, destination, kIpProtocolUdp, length);
  }

  static Address Source(const IpReceiveData& data) { return FromWire(data.Header->SourceAddress); }
  static Address Destination(const IpReceiveData& data) { return FromWire(data.Header->DestinationAddress); }

  // The datagram of ours that an ICMP error quotes; none for anything else.
  static std::optional<QuotedDatagram<Address>> ParseIcmpError(Bytes message);
  // The port-unreachable message for a datagram that no child takes, into the wrap's message and override.
  static Result<void> BuildPortUnreachable(const IpReceiveData& datagram, Buffer& message, IpOverrideData& override);
};

}  // namespace lumvo::firmware_core::network::udp
