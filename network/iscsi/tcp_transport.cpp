// The iSCSI byte stream over the core's TCPv4 and TCPv6 children.
#include "network/iscsi/tcp_transport.h"

#include "base/containers/function_view.h"
#include "base/containers/scope_exit.h"
#include "base/net/address.h"
#include "base/net/controller.h"
#include "base/net/layer_utilities.h"
#include "base/net/service_child.h"
#include "base/text/string.h"
#include "uefi/protocol/ip4_config2.h"
#include "uefi/protocol/ip6_config.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::network::iscsi {
namespace {

// How long a reset may take to be acknowledged by TCP before the child goes anyway.
constexpr uint64_t kAbortPatience = kSecond;

void MarkTokenDone(EFI_EVENT, void* flag) { *static_cast<volatile bool*>(flag) = true; }

}  // namespace

uint64_t MonotonicClock::Now() {
  const uint32_t reading = timer_.Read();
  ticks_ += PmTimer::TicksBetween(last_, reading);
  last_ = reading;
  return ticks_ / PmTimer::kTicksPerSecond * kSecond +
         ticks_ % PmTimer::kTicksPerSecond * kSecond / PmTimer::kTicksPerSecond;
}

TcpChannel::TcpChannel(EFI_HANDLE controller, EFI_HANDLE image, bool ipv6, const IscsiStation& station,
                       MonotonicClock& clock)
    : controller_(controller), image_(image), ipv6_(ipv6), station_(station), clock_(clock) {
  options_ = {.ReceiveBufferSize = kTcpBufferSize,
              .SendBufferSize = kTcpBufferSize,
              .MaxSynBackLog = 0,
              .ConnectionTimeout = 0,
              .DataRetries = 6,
              .FinTimeout = 0,
              .TimeWaitTimeout = 0,
              .KeepAliveProbes = 4,
              .KeepAliveTime = 0,
              .KeepAliveInterval = 0,
              .EnableNagle = false,
              .EnableTimeStamp = false,
              .EnableWindowScaling = true,
              .EnableSelectiveAck = false,
              .EnablePathMtuDiscovery = false};
}

EFI_STATUS TcpChannel::CallConnect() {
  return ipv6_ ? tcp6_->Connect(tcp6_.Get(), &connect_token_) : tcp4_->Connect(tcp4_.Get(), &connect_token_);
}
EFI_STATUS TcpChannel::CallTransmit(EFI_TCP4_IO_TOKEN& token) {
  return ipv6_ ? tcp6_->Transmit(tcp6_.Get(), &token) : tcp4_->Transmit(tcp4_.Get(), &token);
}
EFI_STATUS TcpChannel::CallReceive(EFI_TCP4_IO_TOKEN& token) {
  return ipv6_ ? tcp6_->Receive(tcp6_.Get(), &token) : tcp4_->Receive(tcp4_.Get(), &token);
}
EFI_STATUS TcpChannel::CallClose() {
  return ipv6_ ? tcp6_->Close(tcp6_.Get(), &close_token_) : tcp4_->Close(tcp4_.Get(), &close_token_);
}
EFI_STATUS TcpChannel::CallCancel(EFI_TCP4_COMPLETION_TOKEN& token) {
  return ipv6_ ? tcp6_->Cancel(tcp6_.Get(), &token) : tcp4_->Cancel(tcp4_.Get(), &token);
}
EFI_STATUS TcpChannel::CallPoll() { return ipv6_ ? tcp6_->Poll(tcp6_.Get()) : tcp4_->Poll(tcp4_.Get()); }

Result<void> TcpChannel::WaitFor(const volatile bool& done, EFI_TCP4_COMPLETION_TOKEN& token, uint64_t deadline) {
  while (!done) {
    if (deadline != kNoDeadline && clock_.Now() >= deadline) {
      Ignore(CallCancel(token));
      if (done && token.Status != EFI_ABORTED) break;
      return EFI_TIMEOUT;
    }
    Ignore(CallPoll());
  }
  return token.Status;
}

Result<void> TcpChannel::ConfigureIpv4(const IscsiPortal& portal) {
  EFI_TCP4_CONFIG_DATA config{.TypeOfService = 8,
                              .TimeToLive = 255,
                              .AccessPoint = {.UseDefaultAddress = false,
                                              .StationAddress = station_.address,
                                              .SubnetMask = station_.subnet_mask,
                                              .StationPort = 0,
                                              .RemoteAddress = {},
                                              .RemotePort = portal.port,
                                              .ActiveFlag = true},
                              .ControlOption = &options_};
  MemoryMove(MutableBytesOf(config.AccessPoint.RemoteAddress), BytesAt(portal.address, 4));
  TRY(tcp4_->Configure(tcp4_.Get(), &config));
  configured_ = true;
  if (!BytesEqual(BytesOf(station_.gateway), BytesOf(EFI_IPv4_ADDRESS{}))) {
    const EFI_IPv4_ADDRESS any{};
    TRY(tcp4_->Routes(tcp4_.Get(), false, &any, &any, &station_.gateway));
  }
  return {};
}

Result<void> TcpChannel::ConfigureIpv6(const IscsiPortal& portal) {
  EFI_TCP6_CONFIG_DATA config{.TrafficClass = 0,
                              .HopLimit = 255,
                              .AccessPoint = {.StationAddress = {},
                                              .StationPort = 0,
                                              .RemoteAddress = {},
                                              .RemotePort = portal.port,
                                              .ActiveFlag = true},
                              .ControlOption = &options_};
  MemoryMove(MutableBytesOf(config.AccessPoint.RemoteAddress), BytesAt(portal.address, 16));
  // A card that has only just come up may have no usable address yet.
  const uint64_t deadline = clock_.Now() + kIpv6AddressWait;
  EFI_STATUS status = tcp6_->Configure(tcp6_.Get(), &config);
  while (status == EFI_NO_MAPPING && clock_.Now() < deadline) {
    Ignore(tcp6_->Poll(tcp6_.Get()));
    status = tcp6_->Configure(tcp6_.Get(), &config);
  }
  TRY(status);
  configured_ = true;
  return {};
}

Result<void> TcpChannel::OpenTcpChannel(const IscsiPortal& portal) {
  if (connect_event_.Get() == nullptr) {
    connect_event_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, {MarkTokenDone, (void*)&connect_done_}));
    transmit_event_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, {MarkTokenDone, (void*)&transmit_done_}));
    receive_event_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, {MarkTokenDone, (void*)&receive_done_}));
    close_event_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, {MarkTokenDone, (void*)&close_done_}));
    connect_token_.CompletionToken.Event = connect_event_.Get();
    transmit_token_.CompletionToken.Event = transmit_event_.Get();
    receive_token_.CompletionToken.Event = receive_event_.Get();
    close_token_.CompletionToken.Event = close_event_.Get();
  }
  const EFI_GUID& binding = ipv6_ ? EFI_TCP6_PROTOCOL::kServiceBindingGuid : EFI_TCP4_PROTOCOL::kServiceBindingGuid;
  child_ = TRY(CreateChildViaServiceBinding(controller_, binding));
  if (ipv6_) {
    tcp6_ = TRY(OpenedProtocol<EFI_TCP6_PROTOCOL>::Open(child_, image_, controller_, EFI_OPEN_PROTOCOL_BY_DRIVER));
    return ConfigureIpv6(portal);
  }
  tcp4_ = TRY(OpenedProtocol<EFI_TCP4_PROTOCOL>::Open(child_, image_, controller_, EFI_OPEN_PROTOCOL_BY_DRIVER));
  return ConfigureIpv4(portal);
}

void TcpChannel::CloseTcpChannel() {
  if (configured_) {
    if (ipv6_) {
      Ignore(tcp6_->Configure(tcp6_.Get(), nullptr));
    } else {
      Ignore(tcp4_->Configure(tcp4_.Get(), nullptr));
    }
    configured_ = false;
  }
  tcp4_.Close();
  tcp6_.Close();
  if (child_ != nullptr) {
    const EFI_GUID& binding = ipv6_ ? EFI_TCP6_PROTOCOL::kServiceBindingGuid : EFI_TCP4_PROTOCOL::kServiceBindingGuid;
    Ignore(DestroyChildViaServiceBinding(controller_, binding, std::exchange(child_, nullptr)));
  }
}

Result<void> TcpChannel::Connect(const IscsiPortal& portal, uint64_t timeout) {
  CloseTcpChannel();
  if (portal.ipv6 != ipv6_) return EFI_UNSUPPORTED;
  Result<void> connected = OpenTcpChannel(portal);
  if (connected) {
    // The time to connect starts once the child is configured, which over IPv6 may first wait for an address.
    const uint64_t deadline = clock_.Now() + timeout;
    connect_done_ = false;
    connected = CallConnect();
    if (connected) connected = WaitFor(connect_done_, connect_token_.CompletionToken, deadline);
  }
  // A connect that failed or ran out of time leaves nothing behind: a retry starts on a new child.
  if (!connected) CloseTcpChannel();
  return connected;
}

Result<void> TcpChannel::Send(std::span<const Bytes> pieces) {
  if (child_ == nullptr) return EFI_NOT_STARTED;
  size_t total = 0;
  size_t count = 0;
  for (const Bytes piece : pieces) {
    total += piece.size();
    if (!piece.empty()) ++count;
  }
  if (count == 0) return {};
  if (total > UINT32_MAX) return EFI_BAD_BUFFER_SIZE;
  // The transmit data ends in a table of as many fragments as there are pieces.
  Buffer storage = TRY(Buffer::OfSize(sizeof(EFI_TCP4_TRANSMIT_DATA) + (count - 1) * sizeof(EFI_TCP4_FRAGMENT_DATA)));
  auto* data = reinterpret_cast<EFI_TCP4_TRANSMIT_DATA*>(storage.data());
  data->Push = true;
  data->Urgent = false;
  data->DataLength = static_cast<uint32_t>(total);
  data->FragmentCount = static_cast<uint32_t>(count);
  EFI_TCP4_FRAGMENT_DATA* fragments = data->FragmentTable;
  size_t index = 0;
  for (const Bytes piece : pieces) {
    if (piece.empty()) continue;
    fragments[index++] = {static_cast<uint32_t>(piece.size()), const_cast<uint8_t*>(piece.data())};
  }
  transmit_token_.Packet.TxData = data;
  transmit_done_ = false;
  TRY(CallTransmit(transmit_token_));
  return WaitFor(transmit_done_, transmit_token_.CompletionToken, kNoDeadline);
}

Result<void> TcpChannel::Receive(MutableBytes bytes, uint64_t deadline) {
  if (child_ == nullptr) return EFI_NOT_STARTED;
  while (!bytes.empty()) {
    const uint32_t wanted = bytes.size() > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes.size());
    receive_data_ = {.UrgentFlag = false,
                     .DataLength = wanted,
                     .FragmentCount = 1,
                     .FragmentTable = {{.FragmentLength = wanted, .FragmentBuffer = bytes.data()}}};
    receive_token_.Packet.RxData = &receive_data_;
    receive_done_ = false;
    TRY(CallReceive(receive_token_));
    TRY(WaitFor(receive_done_, receive_token_.CompletionToken, deadline));
    const uint32_t received = receive_data_.FragmentTable[0].FragmentLength;
    if (received > wanted) return EFI_PROTOCOL_ERROR;
    bytes = bytes.subspan(received);
  }
  return {};
}

void TcpChannel::Disconnect() {
  if (child_ == nullptr) return;
  close_done_ = false;
  close_token_.AbortOnClose = true;
  if (!EFI_ERROR(CallClose())) {
    Ignore(WaitFor(close_done_, close_token_.CompletionToken, clock_.Now() + kAbortPatience));
  }
  CloseTcpChannel();
}

namespace {

// What differs between looking a name up over IPv4 and over IPv6.
struct Dns4 {
  using Protocol = EFI_DNS4_PROTOCOL;
  using Token = EFI_DNS4_COMPLETION_TOKEN;
  using Address = EFI_IPv4_ADDRESS;
  using Config = EFI_DNS4_CONFIG_DATA;
  using Settings = EFI_IP4_CONFIG2_PROTOCOL;
  static constexpr auto kDnsServerItem = Ip4Config2DataTypeDnsServer;
};
struct Dns6 {
  using Protocol = EFI_DNS6_PROTOCOL;
  using Token = EFI_DNS6_COMPLETION_TOKEN;
  using Address = EFI_IPv6_ADDRESS;
  using Config = EFI_DNS6_CONFIG_DATA;
  using Settings = EFI_IP6_CONFIG_PROTOCOL;
  static constexpr auto kDnsServerItem = Ip6ConfigDataTypeDnsServer;
};

// The card's own servers from its settings, else those that DHCP gave the attempt.
template <class Family>
Result<Vector<typename Family::Address>> NameServers(EFI_HANDLE controller,
                                                     std::span<const typename Family::Address> learned) {
  using Address = typename Family::Address;
  Vector<Address> servers;
  if (const auto config = ProtocolOn<typename Family::Settings>(controller)) {
    size_t size = 0;
    if ((*config)->GetData(*config, Family::kDnsServerItem, &size, nullptr) == EFI_BUFFER_TOO_SMALL) {
      TRY(servers.Resize(size / sizeof(Address)));
      size = servers.size() * sizeof(Address);
      if (EFI_ERROR((*config)->GetData(*config, Family::kDnsServerItem, &size, servers.data()))) servers.Clear();
    }
  }
  if (servers.empty()) {
    for (const Address& server : learned) {
      if (!BytesEqual(BytesOf(server), BytesOf(Address{}))) TRY(servers.Append(server));
    }
  }
  return servers;
}

// The name's first address into the bytes, asked of a configured DNS child and waited for within the patience.
template <class Family>
Result<void> LookUp(typename Family::Protocol& dns, MonotonicClock& clock, const String& name, MutableBytes address) {
  using Address = typename Family::Address;
  volatile bool done = false;
  const Event event = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_NOTIFY, {MarkTokenDone, (void*)&done}));
  typename Family::Token token{};
  token.Event = event.Get();
  token.Status = EFI_NOT_READY;
  TRY(dns.HostNameToIp(&dns, name.CString(), &token));
  const uint64_t deadline = clock.Now() + kLookUpPatience;
  while (!done && clock.Now() < deadline) Ignore(dns.Poll(&dns));
  if (!done) Ignore(dns.Cancel(&dns, &token));
  auto* answer = done ? token.RspData.H2AData : nullptr;
  Result<void> outcome = EFI_DEVICE_ERROR;
  if (token.Status == EFI_SUCCESS && answer != nullptr && answer->IpCount != 0 && answer->IpList != nullptr &&
      address.size() >= sizeof(Address)) {
    MemoryMove(address.first(sizeof(Address)), BytesOf(answer->IpList[0]));
    outcome = {};
  }
  if (answer != nullptr) {
    PoolRelease(answer->IpList);
    PoolRelease(answer);
  }
  return outcome;
}

// One lookup on a DNS child of its own, configured by the caller's function, its first address into the bytes.
template <class Family>
Result<void> Resolve(EFI_HANDLE controller, EFI_HANDLE image, MonotonicClock& clock, const String& name,
                     FunctionView<typename Family::Config(Vector<typename Family::Address>&)> configure,
                     Vector<typename Family::Address>& servers, MutableBytes address) {
  auto dns = TRY(ServiceChild<typename Family::Protocol>::Create(controller, image));
  const typename Family::Config config = configure(servers);
  TRY(dns->Configure(dns.Get(), &config));
  const Result<void> outcome = LookUp<Family>(*dns, clock, name, address);
  Ignore(dns->Configure(dns.Get(), nullptr));
  return outcome;
}

}  // namespace

Result<void> TcpChannel::LookUpHostName(std::string_view name, bool ipv6, MutableBytes address) {
  if (ipv6 != ipv6_) return EFI_UNSUPPORTED;
  const String wide_name = TRY(Widen(name));
  if (ipv6) {
    Vector<EFI_IPv6_ADDRESS> servers = TRY(NameServers<Dns6>(controller_, std::span(station_.dns6_servers)));
    return Resolve<Dns6>(
        controller_, image_, clock_, wide_name,
        [](Vector<EFI_IPv6_ADDRESS>& list) {
          return EFI_DNS6_CONFIG_DATA{.EnableDnsCache = true,
                                      .Protocol = 17,
                                      .StationIp = {},
                                      .LocalPort = 0,
                                      .DnsServerCount = static_cast<uint32_t>(list.size()),
                                      .DnsServerList = list.data(),
                                      .RetryCount = 0,
                                      .RetryInterval = 0};
        },
        servers, address);
  }
  Vector<EFI_IPv4_ADDRESS> servers = TRY(NameServers<Dns4>(controller_, std::span(station_.dns_servers)));
  return Resolve<Dns4>(
      controller_, image_, clock_, wide_name,
      [&](Vector<EFI_IPv4_ADDRESS>& list) {
        return EFI_DNS4_CONFIG_DATA{.DnsServerListCount = list.size(),
                                    .DnsServerList = list.data(),
                                    .UseDefaultSetting = false,
                                    .EnableDnsCache = true,
                                    .Protocol = 17,
                                    .StationIp = station_.address,
                                    .SubnetMask = station_.subnet_mask,
                                    .LocalPort = 0,
                                    .RetryCount = 0,
                                    .RetryInterval = 0};
      },
      servers, address);
}

Result<Ipv6Standing> TcpChannel::StandingTowards(const EFI_IPv6_ADDRESS& target) {
  if (!ipv6_ || child_ == nullptr) return EFI_NOT_STARTED;
  EFI_IP6_MODE_DATA mode{};
  TRY(tcp6_->GetModeData(tcp6_.Get(), nullptr, nullptr, &mode, nullptr, nullptr));
  // Every list of the mode data is the caller's.
  const ScopeExit release([&] { ReleaseIp6ModeLists(mode); });
  if (!mode.IsConfigured) return EFI_ABORTED;
  Ipv6Standing standing{.address = mode.ConfigData.StationAddress, .prefix_length = 0, .gateway = {}};
  for (const EFI_IP6_ADDRESS_INFO& info : std::span(mode.AddressList, mode.AddressList ? mode.AddressCount : 0)) {
    if (BytesEqual(BytesOf(info.Address), BytesOf(standing.address))) standing.prefix_length = info.PrefixLength;
  }
  uint8_t longest = 0;
  for (const EFI_IP6_ROUTE_TABLE& route : std::span(mode.RouteTable, mode.RouteTable ? mode.RouteCount : 0)) {
    if (route.PrefixLength <= longest || route.PrefixLength > 128) continue;
    if (!Ipv6PrefixesMatch(route.Destination, target, route.PrefixLength)) continue;
    longest = route.PrefixLength;
    standing.gateway = route.Gateway;
  }
  return standing;
}

}  // namespace lumvo::network::iscsi
