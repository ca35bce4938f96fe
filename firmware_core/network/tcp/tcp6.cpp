// What TCP does differently over IPv6: the IPv6 child is bound to the remote and to one source of the layer's, so
// that the pseudo header of every segment is known; ICMPv6's unreachable codes and the IPv6 path node.
#include "firmware_core/network/tcp/tcp6.h"

#include "base/containers/scope_exit.h"
#include "base/memory/pool.h"
#include "base/net/address.h"
#include "base/net/checksum.h"
#include "base/net/ip_headers.h"
#include "base/net/layer_utilities.h"
#include "firmware_core/network/tcp/tcp_child.h"

namespace lumvo::firmware_core::network::tcp {
namespace {

// Supplies stateless IPv6 helpers, with addresses kept in their EFI byte form throughout, so
// nothing is converted. StartIp picks the source from the layer's address list before it
// configures the child, and the resulting Station carries the address, prefix length and packet
// size on to NoteStation and PathNodeOf. For arrivals, IsFromRemote must accept the data before
// ArrivalSum uses its header and length. ICMPv6 errors are matched against the remote and both
// ports before they yield a status.
constexpr uint8_t kIcmp6DestinationUnreachable = 1, kIcmp6ParameterProblem = 4;
// Codes have meaning only together with their type: 1 is kProhibited under type 1 but
// kUnrecognizedNextHeader under type 4.
constexpr uint8_t kNoRoute = 0, kProhibited = 1, kBeyondScope = 2, kAddressUnreachable = 3, kPortUnreachable = 4,
                  kUnrecognizedNextHeader = 1;
constexpr size_t kIcmp6HeaderSize = 8;
constexpr uint8_t kManualOrigin = 0, kAutomaticOrigin = 1;

bool SameAddress(const EFI_IPv6_ADDRESS& first, const EFI_IPv6_ADDRESS& second) {
  return BytesEqual(BytesOf(first), BytesOf(second));
}

// The type is settled first because the code values overlap. Type 4 with code 1 gives
// EFI_PROTOCOL_UNREACHABLE, type 1 with code 1 gives EFI_HOST_UNREACHABLE, and type 2 with any
// code gives EFI_SUCCESS, which ends nothing.
EFI_STATUS UnreachableStatusOf(uint8_t type, uint8_t code) {
  if (type == kIcmp6ParameterProblem) return code == kUnrecognizedNextHeader ? EFI_PROTOCOL_UNREACHABLE : EFI_SUCCESS;
  if (type != kIcmp6DestinationUnreachable) return EFI_SUCCESS;
  switch (code) {
    case kNoRoute: return EFI_NETWORK_UNREACHABLE;
    case kProhibited:
    case kBeyondScope:
    case kAddressUnreachable: return EFI_HOST_UNREACHABLE;
    case kPortUnreachable: return EFI_PORT_UNREACHABLE;
    default: return EFI_SUCCESS;
  }
}

}  // namespace

// A zero station is accepted and leaves the choice to StartIp; any other must be a usable unicast
// address.
Result<void> Ip6Version::CheckAccessPoint(const AccessPoint& point) {
  if (!IsIpv6UsableUnicast(point.RemoteAddress) || point.RemotePort == 0 ||
      (!IsIpv6AddressZero(point.StationAddress) && !IsIpv6UsableUnicast(point.StationAddress)))
    return EFI_INVALID_PARAMETER;
  return {};
}

Ip6Version::Address Ip6Version::RemoteOf(const AccessPoint& point) { return point.RemoteAddress; }

// The source is the caller's, or the layer's first address of the remote's scope, so that every segment's pseudo
// header is known before it goes. Without one there is no mapping yet.
Result<Ip6Version::Station> Ip6Version::StartIp(service_binding::LowerChild<Ip>& ip, Ip& base,
                                                const ConfigData& requested) {
  EFI_IP6_MODE_DATA mode{};
  // The layer's base instance is asked, not the new child, because the child's own settings need
  // the source that this list provides.
  TRY(base.GetModeData(&base, &mode, nullptr, nullptr));
  // The address list points into what the mode query handed out, so the release waits until the
  // function returns, by whichever path.
  const ScopeExit free_lists([&] { ReleaseIp6ModeLists(mode); });
  const EFI_TCP6_ACCESS_POINT& point = requested.AccessPoint;
  Station station{.address = point.StationAddress, .maximum_packet = mode.MaxPacketSize};
  // A caller's address counts as found from the start. The loop then only looks up its prefix
  // length, and if the list lacks it, the maximum prefix stays and Configure decides on the
  // address.
  bool found = !IsIpv6AddressZero(station.address);
  station.prefix_length = kIpv6MaximumPrefix;
  const bool link_local = IsIpv6AddressLinkLocal(point.RemoteAddress);
  for (const EFI_IP6_ADDRESS_INFO& address : std::span(mode.AddressList, mode.AddressList ? mode.AddressCount : 0)) {
    // Without a caller's address, the first entry that agrees with the remote on being link-local
    // wins. For a link-local remote and a list of one global and then one link-local address, the
    // first compares false with true and is passed over, and the second is taken.
    if (found ? SameAddress(address.Address, station.address) : IsIpv6AddressLinkLocal(address.Address) == link_local) {
      station.address = address.Address;
      station.prefix_length = address.PrefixLength;
      found = true;
      break;
    }
  }
  if (!found) return EFI_NO_MAPPING;
  const EFI_IP6_CONFIG_DATA settings{
      .DefaultProtocol = kIpProtocolTcp,
      .AcceptAnyProtocol = false,
      .AcceptIcmpErrors = true,
      .AcceptPromiscuous = false,
      .DestinationAddress = point.RemoteAddress,
      .StationAddress = station.address,
      .TrafficClass = requested.TrafficClass,
      .HopLimit = requested.HopLimit,
      .FlowLabel = 0,
      .ReceiveTimeout = 0,
      .TransmitTimeout = 0,
  };
  if (const EFI_STATUS status = ip->Configure(ip.Get(), &settings); EFI_ERROR(status)) return status;
  return station;
}

void Ip6Version::NoteStation(AccessPoint& point, const Station& station) { point.StationAddress = station.address; }

IPv6_DEVICE_PATH Ip6Version::PathNodeOf(const AccessPoint& point, const Station& station) {
  // The origin depends on what the access point still holds. A zero station, or one that differs,
  // reads as automatic; once NoteStation has written the address in, both tests fail and the
  // origin is manual.
  const bool chosen_here =
      IsIpv6AddressZero(point.StationAddress) || !SameAddress(station.address, point.StationAddress);
  return {.LocalIpAddress = station.address,
          .RemoteIpAddress = point.RemoteAddress,
          .LocalPort = point.StationPort,
          .RemotePort = point.RemotePort,
          .Protocol = kIpProtocolTcp,
          .IpAddressOrigin = chosen_here ? kAutomaticOrigin : kManualOrigin,
          .PrefixLength = station.prefix_length,
          .GatewayIpAddress = {}};
}

uint16_t Ip6Version::PseudoHeaderSum(const Address& source, const Address& destination, uint16_t length) {
  return SumIpv6PseudoHeader(source, destination, kIpProtocolTcp, length);
}

// The length limit keeps a segment within the 16 bits that segment lengths have here: 65535 bytes
// pass, 65536 do not.
bool Ip6Version::IsFromRemote(const IpReceiveData& data, const Address& remote) {
  return data.Header != nullptr && SameAddress(data.Header->SourceAddress, remote) && data.DataLength <= UINT16_MAX;
}

uint16_t Ip6Version::ArrivalSum(const IpReceiveData& data, const Address& remote) {
  return SumIpv6PseudoHeader(remote, data.Header->DestinationAddress, kIpProtocolTcp, data.DataLength);
}

// The IPv6 child is bound to the remote address, and a bound child refuses a datagram that names one.
EFI_IPv6_ADDRESS Ip6Version::DestinationOf(const Address& /*remote*/) { return {}; }

// The message quotes our datagram: its fixed header, then the first bytes of the segment, which hold the ports.
EFI_STATUS Ip6Version::UnreachableStatus(const IpReceiveData& data, const Address& remote, uint16_t local_port,
                                         uint16_t remote_port) {
  // Eight bytes of ICMPv6 header, 40 of IPv6 header and 4 of ports make 52, which fit on the
  // stack. A message too short to fill them is ignored, so the dereferenced reads below cannot run
  // out of bytes.
  uint8_t head[kIcmp6HeaderSize + Ipv6Header::kSize + 2 * sizeof(uint16_t)]{};
  if (GatherFragmentBytes(FragmentsOf(data), 0, head) != sizeof head) return EFI_SUCCESS;
  ByteReader reader(head);
  const auto type = *reader.Read<uint8_t>();
  const auto code = *reader.Read<uint8_t>();
  Ignore(reader.Skip(kIcmp6HeaderSize - 2));
  const auto quoted = Ipv6Header::Parse(reader);
  // TCP must follow the fixed header directly; a quoted datagram with an extension header in
  // between is ignored, as the ports would not be at this place.
  if (!quoted || quoted->next_header != kIpProtocolTcp || !SameAddress(quoted->destination, remote)) return EFI_SUCCESS;
  const auto source_port = *reader.ReadBigEndian<uint16_t>();
  const auto destination_port = *reader.ReadBigEndian<uint16_t>();
  // We sent the quoted segment, so its source port is compared with the local port and its
  // destination port with the remote one.
  if (source_port != local_port || destination_port != remote_port) return EFI_SUCCESS;
  return UnreachableStatusOf(type, code);
}

Result<void> InstallTcp6(EFI_HANDLE image) { return service_binding::InstallLayeredDriver<Tcp6Service>(image); }

}  // namespace lumvo::firmware_core::network::tcp
