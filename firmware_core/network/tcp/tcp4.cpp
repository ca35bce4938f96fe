// What TCP does differently over IPv4: the access point's checks, the IPv4 child that takes the station's address,
// host-order addresses in the pseudo header, ICMP's destination-unreachable codes and the IPv4 path node.
#include "firmware_core/network/tcp/tcp4.h"

#include "base/net/address.h"
#include "base/net/checksum.h"
#include "base/net/control_messages.h"
#include "base/net/ip_headers.h"
#include "base/net/layer_utilities.h"
#include "firmware_core/network/tcp/tcp_child.h"

namespace lumvo::firmware_core::network::tcp {
namespace {

// Supplies stateless IPv4 helpers that work on an access point or on what the IPv4 child hands
// over. On the way up, an access point is validated, StartIp configures the child and reads back
// the station in use, and NoteStation writes that station into the access point. For arrivals,
// IsFromRemote has to accept the data before ArrivalSum reads its header, while ICMP errors go
// through UnreachableStatus. Addresses are host order as Address values and network order in the
// EFI structures, so each crossing converts.
constexpr size_t kQuotedPorts = 2 * sizeof(uint16_t);

// The class test relies on the order of the enumerators: whatever comes after kC is refused. Zero
// and the broadcast address are ruled out by name.
bool IsUsableUnicast(uint32_t address) {
  return address != 0 && address != kIpv4Broadcast && ClassifyIpv4Address(address) <= Ipv4AddressClass::kC;
}

// What a destination-unreachable code says of the connection; none for the codes that do not end it.
EFI_STATUS UnreachableStatusOf(uint8_t code) {
  constexpr uint8_t kNetwork = 0, kHost = 1, kProtocol = 2, kPort = 3, kNetworkUnknown = 6, kHostUnknown = 7,
                    kNetworkProhibited = 9, kHostProhibited = 10, kNetworkForService = 11, kHostForService = 12,
                    kProhibited = 13;
  // EFI_SUCCESS here means "carry on". Code 4, fragmentation needed, falls to the default and
  // leaves the connection alone, while code 13 ends it with EFI_HOST_UNREACHABLE.
  switch (code) {
    case kNetwork:
    case kNetworkUnknown:
    case kNetworkProhibited:
    case kNetworkForService: return EFI_NETWORK_UNREACHABLE;
    case kHost:
    case kHostUnknown:
    case kHostProhibited:
    case kHostForService:
    case kProhibited: return EFI_HOST_UNREACHABLE;
    case kProtocol: return EFI_PROTOCOL_UNREACHABLE;
    case kPort: return EFI_PORT_UNREACHABLE;
    default: return EFI_SUCCESS;
  }
}

}  // namespace

Result<void> Ip4Version::CheckAccessPoint(const AccessPoint& point) {
  // With the default address, the station and mask fields are not looked at, since StartIp learns
  // the real ones from the child.
  if (point.UseDefaultAddress == 0 &&
      !IsValidIp4Station(Ipv4ToHost(point.StationAddress), Ipv4ToHost(point.SubnetMask)))
    return EFI_INVALID_PARAMETER;
  if (!IsUsableUnicast(Ipv4ToHost(point.RemoteAddress)) || point.RemotePort == 0) return EFI_INVALID_PARAMETER;
  return {};
}

Ip4Version::Address Ip4Version::RemoteOf(const AccessPoint& point) { return Ipv4ToHost(point.RemoteAddress); }

// The IPv4 child takes the caller's station or the default address; until it has one, there is no mapping.
Result<Ip4Version::Station> Ip4Version::StartIp(service_binding::LowerChild<Ip>& ip, Ip& /*base*/,
                                                const ConfigData& requested) {
  // The remote is not part of these settings, so the child passes up TCP from other hosts too and
  // IsFromRemote has to sort it out. AcceptIcmpErrors is what lets UnreachableStatus see any
  // messages.
  const EFI_IP4_CONFIG_DATA settings{
      .DefaultProtocol = kIpProtocolTcp,
      .AcceptAnyProtocol = false,
      .AcceptIcmpErrors = true,
      .AcceptBroadcast = false,
      .AcceptPromiscuous = false,
      .UseDefaultAddress = requested.AccessPoint.UseDefaultAddress,
      .StationAddress = requested.AccessPoint.StationAddress,
      .SubnetMask = requested.AccessPoint.SubnetMask,
      .TypeOfService = requested.TypeOfService,
      .TimeToLive = requested.TimeToLive,
      .DoNotFragment = false,
      .RawData = false,
      .ReceiveTimeout = 0,
      .TransmitTimeout = 0,
  };
  if (const EFI_STATUS status = ip->Configure(ip.Get(), &settings); EFI_ERROR(status)) return status;
  EFI_IP4_MODE_DATA mode{};
  // Configure can succeed before a default address is there, so the child is asked again; a failed
  // query and an unconfigured child both end as EFI_NO_MAPPING.
  if (EFI_ERROR(ip->GetModeData(ip.Get(), &mode, nullptr, nullptr)) || mode.IsConfigured == 0) return EFI_NO_MAPPING;
  // The station comes from the child's mode data and not from the request, whose address does not
  // count when the default is used. The mask stays in network order, which is why NoteStation
  // copies it unconverted.
  return Station{.address = Ipv4ToHost(mode.ConfigData.StationAddress),
                 .maximum_packet = mode.MaxPacketSize,
                 .subnet_mask = mode.ConfigData.SubnetMask};
}

void Ip4Version::NoteStation(AccessPoint& point, const Station& station) {
  point.StationAddress = Ipv4ToNetwork(station.address);
  point.SubnetMask = station.subnet_mask;
}

IPv4_DEVICE_PATH Ip4Version::PathNodeOf(const AccessPoint& point, const Station& /*station*/) {
  // Address and mask come from the access point, not from the station, so with a default address
  // NoteStation must have run first.
  return {.LocalIpAddress = point.StationAddress,
          .RemoteIpAddress = point.RemoteAddress,
          .LocalPort = point.StationPort,
          .RemotePort = point.RemotePort,
          .Protocol = kIpProtocolTcp,
          .StaticIpAddress = point.UseDefaultAddress == 0,
          .GatewayIpAddress = {},
          .SubnetMask = point.SubnetMask};
}

uint16_t Ip4Version::PseudoHeaderSum(Address source, Address destination, uint16_t length) {
  return SumIpv4PseudoHeader(source, destination, kIpProtocolTcp, length);
}

// The null test also covers ArrivalSum, which reads the header without one.
bool Ip4Version::IsFromRemote(const IpReceiveData& data, Address remote) {
  return data.Header != nullptr && Ipv4ToHost(data.Header->SourceAddress) == remote;
}

// The segment travels towards us, so the remote is the source, and the destination is the one the
// datagram itself carried.
uint16_t Ip4Version::ArrivalSum(const IpReceiveData& data, Address remote) {
  return SumIpv4PseudoHeader(remote, Ipv4ToHost(data.Header->DestinationAddress), kIpProtocolTcp,
                             static_cast<uint16_t>(data.DataLength));
}

EFI_IPv4_ADDRESS Ip4Version::DestinationOf(Address remote) { return Ipv4ToNetwork(remote); }

// Returns EFI_SUCCESS whenever the message does not concern this connection, cannot be read whole,
// or finds no memory for the copy; only an error status calls for action.
EFI_STATUS Ip4Version::UnreachableStatus(const IpReceiveData& data, Address remote, uint16_t local_port,
                                         uint16_t remote_port) {
  auto bytes = Buffer::OfSize(data.DataLength);
  if (!bytes || GatherFragmentBytes(FragmentsOf(data), 0, *bytes) != data.DataLength) return EFI_SUCCESS;
  ByteReader reader(*bytes);
  const auto message = Icmp4Message::Parse(reader);
  // The quoted datagram must be one that this side sent, hence TCP with the remote as its
  // destination. The size test guarantees the four port bytes that the two reads below dereference
  // unchecked.
  if (!message || message->type != kIcmp4DestinationUnreachable || !message->quoted ||
      message->quoted->protocol != kIpProtocolTcp || message->quoted->destination != remote ||
      message->quoted_payload.size() < kQuotedPorts)
    return EFI_SUCCESS;
  // In a quoted segment of ours the source port is the local one. Port 49152 is sent as bytes C0
  // 00, reads as 0x00C0 on a little-endian machine, and the swap restores 0xC000.
  const uint16_t source_port = std::byteswap(*ReadAt<uint16_t>(message->quoted_payload, 0));
  const uint16_t destination_port = std::byteswap(*ReadAt<uint16_t>(message->quoted_payload, sizeof(uint16_t)));
  if (source_port != local_port || destination_port != remote_port) return EFI_SUCCESS;
  return UnreachableStatusOf(message->code);
}

Result<void> InstallTcp4(EFI_HANDLE image) { return service_binding::InstallLayeredDriver<Tcp4Service>(image); }

}  // namespace lumvo::firmware_core::network::tcp
