// The IPv6 half of an HTTP boot session: its own DHCPv6 exchange, which lets every advertisement wait until the
// solicitation's time is up and then picks one itself; the route towards the server; the station's address, gateway
// and name servers given to the IPv6 settings; and the server's name resolved over DNSv6.
#include <algorithm>
#include <bit>

#include "base/containers/scope_exit.h"
#include "base/memory/pool.h"
#include "base/net/layer_utilities.h"
#include "base/services/event.h"
#include "base/text/string.h"
#include "network/http_boot/client_class.h"
#include "network/http_boot/console.h"
#include "network/http_boot/controller.h"
#include "uefi/protocol/dns6.h"

namespace lumvo::network::http_boot {
namespace {

constexpr uint16_t kOptionRequest = 6, kOptionVendorClass = 16, kOptionClientArchitecture = 61,
                   kOptionClientNetworkInterface = 62;
constexpr uint16_t kRequestedOptions[] = {59, 60, 23, 16};
constexpr uint32_t kEnterpriseNumber = 343;
constexpr EFI_DHCP6_RETRANSMISSION kSolicitRetransmission{.Irt = 4, .Mrc = 4, .Mrt = 32, .Mrd = 60};

constexpr uint8_t kIcmpv6 = 58;
constexpr uint8_t kHopLimit = 64;
constexpr uint32_t kIpTimeout = 50000;
constexpr size_t kRouteReads = 11;
constexpr uint64_t kRouteReadInterval = 10'000'000;  // 1 second.
constexpr uint8_t kUdp = 17;

// The advertisement of a packet record whose length lies within its room.
std::optional<Bytes> MessageOf(const EFI_DHCP6_PACKET& packet) {
  if (packet.Length > packet.Size || packet.Length < sizeof(EFI_DHCP6_HEADER)) return std::nullopt;
  return BytesAt(&packet.Dhcp6, packet.Length);
}

EFI_STATUS OnHttpBootDhcp6Packet(EFI_DHCP6_PROTOCOL* /*self*/, void* context, EFI_DHCP6_STATE /*state*/,
                                 EFI_DHCP6_EVENT event, EFI_DHCP6_PACKET* packet, EFI_DHCP6_PACKET** new_packet) {
  return static_cast<HttpBootPrivate*>(context)->OnDhcp6Packet(event, packet, new_packet);
}

// The four options of a solicitation, each a code and a length in network order before its data.
struct RequestOptions {
  Buffer bytes;
  std::array<EFI_DHCP6_PACKET_OPTION*, 4> list;
};

Result<RequestOptions> BuildDhcp6Options() {
  const auto class_identifier = HttpClientClassIdentifier();
  BufferBuilder builder;
  std::array<size_t, 4> offsets{};
  size_t index = 0;
  const auto big_endian = [&](std::integral auto value) { builder.Write(std::byteswap(value)); };
  const auto option = [&](uint16_t code, size_t length) {
    offsets[index++] = builder.Position();
    big_endian(code);
    big_endian(static_cast<uint16_t>(length));
  };
  option(kOptionRequest, sizeof(kRequestedOptions));
  for (const uint16_t code : kRequestedOptions) big_endian(code);
  option(kOptionClientNetworkInterface, sizeof(kClientInterface));
  builder.WriteBytes(kClientInterface);
  option(kOptionClientArchitecture, sizeof(kClientArchitecture));
  builder.WriteBytes(kClientArchitecture);
  option(kOptionVendorClass, sizeof(uint32_t) + sizeof(uint16_t) + class_identifier.size());
  big_endian(kEnterpriseNumber);
  big_endian(static_cast<uint16_t>(class_identifier.size()));
  builder.WriteBytes(BytesAt(class_identifier.data(), class_identifier.size()));
  RequestOptions options;
  options.bytes = TRY(builder.Finish());
  for (size_t at = 0; at < offsets.size(); ++at)
    options.list[at] = reinterpret_cast<EFI_DHCP6_PACKET_OPTION*>(options.bytes.data() + offsets[at]);
  return options;
}

}  // namespace

std::optional<EFI_IPv6_ADDRESS> GatewayTowards(std::span<const EFI_IP6_ROUTE_TABLE> routes,
                                               const EFI_IPv6_ADDRESS& server) {
  for (const EFI_IP6_ROUTE_TABLE& route : routes) {
    if (route.PrefixLength == 0 || Ipv6PrefixesMatch(route.Destination, server, route.PrefixLength))
      return route.Gateway;
  }
  return std::nullopt;
}

FixedText<kIpv6TextSize> StationIpv6Text(const EFI_IPv6_ADDRESS& address) {
  // No run of zero groups is long enough to be shortened.
  constexpr Ipv6TextStyle kEveryGroup{.shortest_zero_run = 9};
  CHAR16 text[kIpv6TextSize];
  const auto written = FormatIpv6Text(address, text, kEveryGroup);
  return FixedText<kIpv6TextSize>(u"%s", written ? written->CString() : u"");
}

EFI_STATUS HttpBootPrivate::OnDhcp6Packet(EFI_DHCP6_EVENT event, EFI_DHCP6_PACKET* packet,
                                          EFI_DHCP6_PACKET** new_packet) {
  if (event > Dhcp6RcvdReply || packet == nullptr || !session_) return EFI_SUCCESS;
  HttpBootSession& session = *session_;
  if (event != Dhcp6SelectAdvertise) {
    const bool received = event == Dhcp6RcvdAdvertise || event == Dhcp6RcvdReply;
    const EFI_STATUS told = session.TellDhcpProgress(HttpBootDhcp6, received, packet->Length, &packet->Dhcp6);
    if (EFI_ERROR(told)) return told;
  }
  if (event == Dhcp6RcvdAdvertise) return session.CollectDhcpOffer(MessageOf(*packet), ReadDhcp6Offer);
  if (event != Dhcp6SelectAdvertise) return EFI_SUCCESS;
  const Offer* chosen = session.ChooseDhcpOffer();
  if (chosen == nullptr) return EFI_ABORTED;
  // The client frees what it is given in place of its packet.
  void* copy = PoolAllocCopy(chosen->packet);
  if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
  if (new_packet != nullptr)
    *new_packet = static_cast<EFI_DHCP6_PACKET*>(copy);
  else
    PoolRelease(copy);
  return EFI_SUCCESS;
}

Result<void> HttpBootPrivate::RunHttpBootDhcp6() {
  HttpBootSession& session = *session_;
  RequestOptions options = TRY(BuildDhcp6Options());
  EFI_DHCP6_RETRANSMISSION retransmission = kSolicitRetransmission;
  const EFI_DHCP6_CONFIG_DATA configuration{
      .Dhcp6Callback = OnHttpBootDhcp6Packet,
      .CallbackContext = this,
      .OptionCount = options.list.size(),
      .OptionList = options.list.data(),
      .IaDescriptor = {.Type = Dhcp6OptIana, .IaId = AdvanceRandomSeed(MakeRandomSeed())},
      .IaInfoEvent = nullptr,
      .ReconfigureAccept = false,
      .RapidCommit = false,
      .SolicitRetransmission = &retransmission};
  EFI_DHCP6_PROTOCOL& dhcp = *dhcp6_;
  const auto fail = [&](EFI_STATUS status) -> Result<void> {
    Ignore(dhcp.Stop(&dhcp));
    Ignore(dhcp.Configure(&dhcp, nullptr));
    return status;
  };
  if (const EFI_STATUS status = dhcp.Configure(&dhcp, &configuration); EFI_ERROR(status)) return fail(status);
  session.offers.Clear();
  if (const EFI_STATUS status = dhcp.Start(&dhcp); EFI_ERROR(status)) return fail(status);
  EFI_DHCP6_MODE_DATA mode{};
  if (const EFI_STATUS status = dhcp.GetModeData(&dhcp, &mode, nullptr); EFI_ERROR(status)) return fail(status);
  const ScopeExit free_mode([&] {
    PoolRelease(mode.ClientId);
    PoolRelease(mode.Ia);
  });
  if (mode.Ia == nullptr || mode.Ia->IaAddressCount == 0) return fail(EFI_NO_MAPPING);
  session.station = mode.Ia->IaAddress[0].IpAddress;
  Say(kStationIpv6, StationIpv6Text(session.station).View());
  const EFI_DHCP6_CONFIG_DATA cleared{};
  Ignore(dhcp.Configure(&dhcp, &cleared));
  return {};
}

Result<void> HttpBootPrivate::WaitForIp6RouteToServer() {
  HttpBootSession& session = *session_;
  EFI_IP6_PROTOCOL& ip = *ip6_;
  const EFI_IP6_CONFIG_DATA configuration{.DefaultProtocol = kIcmpv6,
                                          .AcceptIcmpErrors = true,
                                          .HopLimit = kHopLimit,
                                          .ReceiveTimeout = kIpTimeout,
                                          .TransmitTimeout = kIpTimeout};
  TRY(ip.Configure(&ip, &configuration));

  std::optional<EFI_IPv6_ADDRESS> gateway;
  if (auto timer = Event::Create(EVT_TIMER)) {
    for (size_t read = 0; read < kRouteReads && !gateway; ++read) {
      if (read != 0) {
        if (!timer->SetTimer(TimerRelative, kRouteReadInterval)) break;
        while (!timer->Check()) Ignore(ip.Poll(&ip));
      }
      EFI_IP6_MODE_DATA mode{};
      if (EFI_ERROR(ip.GetModeData(&ip, &mode, nullptr, nullptr))) break;
      gateway =
          GatewayTowards(std::span(mode.RouteTable, mode.RouteTable != nullptr ? mode.RouteCount : 0), session.server);
      ReleaseIp6ModeLists(mode);
    }
  }
  if (gateway)
    session.gateway = *gateway;
  else
    session.no_ipv6_gateway = true;

  // The station's address is set by hand, so the settings go manual first; that also lets the gateway and the
  // name servers be set.
  const EFI_IP6_CONFIG_POLICY manual = Ip6ConfigPolicyManual;
  TRY(ip6_config_->SetData(ip6_config_, Ip6ConfigDataTypePolicy, sizeof(manual), &manual));
  return SetIpv6StationAddress();
}

// The address that DHCPv6 leased, as the interface's one manual address, once duplicate detection has passed it.
Result<void> HttpBootPrivate::SetIpv6StationAddress() {
  const EFI_IPv6_ADDRESS station = session_->station;
  bool changed = false;
  Event notified = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, {SetFlagOnEvent, &changed}));
  TRY(ip6_config_->RegisterDataNotify(ip6_config_, Ip6ConfigDataTypeManualAddress, notified.Get()));
  const ScopeExit unregister(
      [&] { Ignore(ip6_config_->UnregisterDataNotify(ip6_config_, Ip6ConfigDataTypeManualAddress, notified.Get())); });
  const EFI_IP6_CONFIG_MANUAL_ADDRESS address{.Address = station, .IsAnycast = false, .PrefixLength = 0};
  const EFI_STATUS status =
      ip6_config_->SetData(ip6_config_, Ip6ConfigDataTypeManualAddress, sizeof(address), &address);
  if (status == EFI_SUCCESS) return {};
  if (status != EFI_NOT_READY) return status;
  while (!changed) Ignore(ip6_->Poll(ip6_.Get()));
  size_t size = 0;
  if (ip6_config_->GetData(ip6_config_, Ip6ConfigDataTypeManualAddress, &size, nullptr) != EFI_BUFFER_TOO_SMALL ||
      size == 0)
    return EFI_DEVICE_ERROR;
  Buffer held = TRY(Buffer::OfSize(size));
  if (EFI_ERROR(ip6_config_->GetData(ip6_config_, Ip6ConfigDataTypeManualAddress, &size, held.data())))
    return EFI_DEVICE_ERROR;
  const std::span<const EFI_IP6_CONFIG_MANUAL_ADDRESS> entries(
      reinterpret_cast<const EFI_IP6_CONFIG_MANUAL_ADDRESS*>(held.data()),
      std::min(size, held.size()) / sizeof(EFI_IP6_CONFIG_MANUAL_ADDRESS));
  const bool kept = std::ranges::any_of(entries, [&](const EFI_IP6_CONFIG_MANUAL_ADDRESS& entry) {
    return std::ranges::equal(entry.Address.Addr, station.Addr);
  });
  return kept ? Result<void>() : EFI_ABORTED;
}

// The route and the station's address, the gateway, the offer's name servers, and the server's address.
Result<void> HttpBootPrivate::TakeIpv6Settings() {
  HttpBootSession& session = *session_;
  TRY(WaitForIp6RouteToServer());
  if (!session.no_ipv6_gateway && !IsIpv6AddressZero(session.gateway)) {
    TRY(ip6_config_->SetData(ip6_config_, Ip6ConfigDataTypeGateway, sizeof(session.gateway), &session.gateway));
  }
  const Offer* selected = session.offers.Selected();
  if (selected != nullptr &&
      (selected->type == kOfferIpUriDns || selected->type == kOfferNameUriDns || selected->type == kOfferDnsOnly)) {
    session.name_servers = TRY(Buffer::CopyOf(selected->name_servers));
    if (const EFI_STATUS status = ip6_config_->SetData(ip6_config_, Ip6ConfigDataTypeDnsServer,
                                                       session.name_servers.size(), session.name_servers.data());
        EFI_ERROR(status)) {
      session.name_servers = {};
      return status;
    }
  }
  if (const auto literal = UrlIpv6Host(session.uri.View(), session.uri_parse)) {
    session.server = *literal;
    return {};
  }
  const auto host = UrlHostText(session.uri.View(), session.uri_parse);
  auto resolved = host ? ResolveIpv6Host(host->View()) : Result<EFI_IPv6_ADDRESS>(host.error());
  if (!resolved) {
    Say(kNoHostAddress);
    session.name_servers = {};
    return resolved.error();
  }
  session.server = *resolved;
  return {};
}

// Over the name servers of the IPv6 settings, with a DNSv6 child made for the question.
Result<EFI_IPv6_ADDRESS> HttpBootPrivate::ResolveIpv6Host(AsciiText host) {
  Buffer servers;
  size_t size = 0;
  if (ip6_config_->GetData(ip6_config_, Ip6ConfigDataTypeDnsServer, &size, nullptr) == EFI_BUFFER_TOO_SMALL) {
    servers = TRY(Buffer::OfSize(size));
    if (EFI_ERROR(ip6_config_->GetData(ip6_config_, Ip6ConfigDataTypeDnsServer, &size, servers.data()))) servers = {};
  }
  const String name = TRY(Widen(host));
  const EFI_HANDLE agent = ChildOf(IpVersion::k6).Agent();
  auto dns = TRY(ServiceChild<EFI_DNS6_PROTOCOL>::Create(controller_, agent));
  const EFI_DNS6_CONFIG_DATA configuration{
      .EnableDnsCache = true,
      .Protocol = kUdp,
      .StationIp = session_->station,
      .LocalPort = 0,
      .DnsServerCount = static_cast<uint32_t>(servers.size() / sizeof(EFI_IPv6_ADDRESS)),
      .DnsServerList = servers.empty() ? nullptr : reinterpret_cast<EFI_IPv6_ADDRESS*>(servers.data()),
      .RetryCount = 0,
      .RetryInterval = 0};
  TRY(dns->Configure(dns.Get(), &configuration));
  const ScopeExit unconfigure([&] { Ignore(dns->Configure(dns.Get(), nullptr)); });
  bool done = false;
  Event event = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, {SetFlagOnEvent, &done}));
  EFI_DNS6_COMPLETION_TOKEN token{.Event = event.Get(), .Status = EFI_NOT_READY};
  TRY(dns->HostNameToIp(dns.Get(), name.CString(), &token));
  while (!done) Ignore(dns->Poll(dns.Get()));
  DNS6_HOST_TO_ADDR_DATA* answer = token.RspData.H2AData;
  const ScopeExit free_answer([&] {
    if (answer == nullptr) return;
    PoolRelease(answer->IpList);
    PoolRelease(answer);
  });
  if (EFI_ERROR(token.Status)) return token.Status;
  if (answer == nullptr || answer->IpCount == 0 || answer->IpList == nullptr) return EFI_DEVICE_ERROR;
  return answer->IpList[0];
}

}  // namespace lumvo::network::http_boot
