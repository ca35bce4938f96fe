// What DNS over each IP version has of its own: its protocol records, the records that it asks for, which servers
// and stations it takes, the UDP child that it configures, and where the interface keeps its servers.
#pragma once

#include <algorithm>

#include "base/net/address.h"
#include "base/net/dns_message.h"
#include "base/net/ip_headers.h"
#include "uefi/protocol/dns4.h"
#include "uefi/protocol/dns6.h"
#include "uefi/protocol/ip4_config2.h"
#include "uefi/protocol/ip6_config.h"
#include "uefi/protocol/udp4.h"
#include "uefi/protocol/udp6.h"

namespace lumvo::firmware_core::network::dns {

// Two parallel structs, one for IPv4 and one for IPv6, serve as compile-time parameters for a DNS
// resolver template that is written once. Each names its protocol types under the same aliases and
// offers the same static functions, so shared code can check servers and stations, configure a UDP
// port and build a transmit without knowing the version. Neither struct holds state. The views and
// transmit records they return point into memory that the caller owns and must keep alive while
// they are in use.
inline constexpr uint8_t kQueryHopLimit = 64;

// Compares the raw address bytes, so one template covers the 4 bytes of IPv4 and the 16 of IPv6.
// Both sides stay in network order and need no conversion.
template <class WireAddress>
bool SameAddress(const WireAddress& first, const WireAddress& second) {
  return std::ranges::equal(first.Addr, second.Addr);
}

// IPv4 differs from IPv6 here in having a subnet mask and a flag that takes the interface's
// default address.
struct Dns4Family {
  static constexpr uint64_t kChildSignature = "DNS4"_signature;
  static constexpr uint64_t kServiceSignature = "DNSS"_signature;
  static constexpr const CHAR16* kDriverName = u"DNS Network Service Driver";
  static constexpr const CHAR16* kServiceName = u"DNSv4 Network Service";
  // An A record carries one 4-byte IPv4 address.
  static constexpr uint16_t kRecordType = kDnsTypeA;

  using Protocol = EFI_DNS4_PROTOCOL;
  using ConfigData = EFI_DNS4_CONFIG_DATA;
  using ModeData = EFI_DNS4_MODE_DATA;
  using Token = EFI_DNS4_COMPLETION_TOKEN;
  using HostToAddress = DNS_HOST_TO_ADDR_DATA;
  using WireAddress = EFI_IPv4_ADDRESS;
  using UdpProtocol = EFI_UDP4_PROTOCOL;
  using UdpConfigData = EFI_UDP4_CONFIG_DATA;
  using UdpToken = EFI_UDP4_COMPLETION_TOKEN;
  using UdpSessionData = EFI_UDP4_SESSION_DATA;
  using UdpTransmitData = EFI_UDP4_TRANSMIT_DATA;
  using UdpReceiveData = EFI_UDP4_RECEIVE_DATA;
  using Settings = EFI_IP4_CONFIG2_PROTOCOL;
  // The data type under which the Settings protocol hands out the interface's DNS servers.
  static constexpr auto kSettingsDnsServer = Ip4Config2DataTypeDnsServer;

  // The class test works on a host-order value, hence the conversion first. A first octet of 192
  // is class C and passes, while 224 is class D, multicast, and fails.
  static bool IsUsableServer(const WireAddress& server) {
    const uint32_t address = Ipv4ToHost(server);
    return address != 0 && address != kIpv4Broadcast && ClassifyIpv4Address(address) <= Ipv4AddressClass::kC;
  }
  // A view of the caller's array, not a copy; a count of zero gives an empty span. The name of the
  // count field differs between the two versions, which this accessor hides.
  static std::span<const WireAddress> GivenServers(const ConfigData& configuration) {
    return {configuration.DnsServerList, configuration.DnsServerListCount};
  }
  // Changes the pointer alone. The count stays as it was, so the new list must hold as many
  // entries as the old one.
  static void UseServers(ConfigData& configuration, WireAddress* servers) { configuration.DnsServerList = servers; }
  // With the default setting the station address and mask are not looked at, so they may hold
  // anything.
  static bool IsValidStation(const ConfigData& configuration) {
    return configuration.UseDefaultSetting != 0 ||
           IsValidIp4Station(Ipv4ToHost(configuration.StationIp), Ipv4ToHost(configuration.SubnetMask));
  }
  // Fields not named here are zero. With no remote address set, the port is not tied to one
  // server: each transmit names its destination, and the receiver has to check where a datagram
  // came from.
  static UdpConfigData Port(const ConfigData& configuration) {
    return {.TimeToLive = kQueryHopLimit,
            .UseDefaultAddress = configuration.UseDefaultSetting,
            .StationAddress = configuration.StationIp,
            .SubnetMask = configuration.SubnetMask,
            .StationPort = configuration.LocalPort};
  }
  // The result points to the session and to the message's bytes. Both must stay in place, and the
  // message must not be resized, until the transmit has finished.
  static UdpTransmitData Transmit(UdpSessionData& session, Buffer& message) {
    return {.UdpSessionData = &session,
            .GatewayAddress = nullptr,
            .DataLength = static_cast<uint32_t>(message.size()),
            .FragmentCount = 1,
            .FragmentTable = {{static_cast<uint32_t>(message.size()), message.data()}}};
  }
};

struct Dns6Family {
  static constexpr uint64_t kChildSignature = "DNS6"_signature;
  static constexpr uint64_t kServiceSignature = "DN6S"_signature;
  static constexpr const CHAR16* kDriverName = u"DNS6 Network Service Driver";
  static constexpr const CHAR16* kServiceName = u"DNSv6 Network Service";
  // An AAAA record carries one 16-byte IPv6 address.
  static constexpr uint16_t kRecordType = kDnsTypeAaaa;

  using Protocol = EFI_DNS6_PROTOCOL;
  using ConfigData = EFI_DNS6_CONFIG_DATA;
  using ModeData = EFI_DNS6_MODE_DATA;
  using Token = EFI_DNS6_COMPLETION_TOKEN;
  using HostToAddress = DNS6_HOST_TO_ADDR_DATA;
  using WireAddress = EFI_IPv6_ADDRESS;
  using UdpProtocol = EFI_UDP6_PROTOCOL;
  using UdpConfigData = EFI_UDP6_CONFIG_DATA;
  using UdpToken = EFI_UDP6_COMPLETION_TOKEN;
  using UdpSessionData = EFI_UDP6_SESSION_DATA;
  using UdpTransmitData = EFI_UDP6_TRANSMIT_DATA;
  using UdpReceiveData = EFI_UDP6_RECEIVE_DATA;
  using Settings = EFI_IP6_CONFIG_PROTOCOL;
  static constexpr auto kSettingsDnsServer = Ip6ConfigDataTypeDnsServer;

  static bool IsUsableServer(const WireAddress& server) { return IsIpv6UsableUnicast(server); }
  static std::span<const WireAddress> GivenServers(const ConfigData& configuration) {
    return {configuration.DnsServerList, configuration.DnsServerCount};
  }
  static void UseServers(ConfigData& configuration, WireAddress* servers) { configuration.DnsServerList = servers; }
  // :: leaves the source to the IPv6 layer.
  static bool IsValidStation(const ConfigData& configuration) {
    // An address of all zeros is accepted as "unspecified"; this takes the place of the
    // default-setting flag that the IPv4 configuration has.
    return IsIpv6AddressZero(configuration.StationIp) || IsIpv6UsableUnicast(configuration.StationIp);
  }
  static UdpConfigData Port(const ConfigData& configuration) {
    return {
        .HopLimit = kQueryHopLimit, .StationAddress = configuration.StationIp, .StationPort = configuration.LocalPort};
  }
  // As in IPv4, the whole message is one fragment and the same lifetimes apply, but the IPv6
  // record has no gateway field.
  static UdpTransmitData Transmit(UdpSessionData& session, Buffer& message) {
    return {.UdpSessionData = &session,
            .DataLength = static_cast<uint32_t>(message.size()),
            .FragmentCount = 1,
            .FragmentTable = {{static_cast<uint32_t>(message.size()), message.data()}}};
  }
};

}  // namespace lumvo::firmware_core::network::dns
