// One TCP child over IPv4: its configuration and port, the IPv4 child that carries its segments, the ICMP errors
// about them, and the service that ticks its children.
#include "firmware_core/network/tcp/tcp4.h"

#include "base/device_path/handles.h"
#include "base/net/address.h"
#include "base/net/checksum.h"
#include "base/net/control_messages.h"
#include "base/net/ip_headers.h"
#include "base/net/layer_utilities.h"
#include "base/services/task_priority.h"
#include "firmware_core/network/tcp/tcp4_service.h"

namespace lumvo::firmware_core::network::tcp {
namespace {

constexpr uint64_t kTick = Milliseconds(20);
constexpr size_t kQuotedPorts = 2 * sizeof(uint16_t);

bool IsUsableUnicast(uint32_t address) {
  return address != 0 && address != kIpv4Broadcast && ClassifyIpv4Address(address) <= Ipv4AddressClass::kC;
}

void GiveBack(EFI_IP4_RECEIVE_DATA* data) {
  if (data != nullptr) Ignore(BootServices().SignalEvent(data->RecycleSignal));
}

std::span<const PacketFragment> PiecesOf(const EFI_IP4_RECEIVE_DATA& data) {
  static_assert(sizeof(EFI_IP4_FRAGMENT_DATA) == sizeof(PacketFragment));
  return {reinterpret_cast<const PacketFragment*>(data.FragmentTable), data.FragmentCount};
}

// What a destination-unreachable code says of the connection; none for the codes that do not end it.
EFI_STATUS UnreachableStatus(uint8_t code) {
  constexpr uint8_t kNetwork = 0, kHost = 1, kProtocol = 2, kPort = 3, kNetworkUnknown = 6, kHostUnknown = 7,
                    kNetworkProhibited = 9, kHostProhibited = 10, kNetworkForService = 11, kHostForService = 12,
                    kProhibited = 13;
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

Tcp4Child::Tcp4Child(Tcp4Service& service)
    : Implements({Method<&Tcp4Child::GetModeData>, Method<&Tcp4Child::Configure>, Method<&Tcp4Child::Routes>,
                  Method<&Tcp4Child::Connect>, Method<&Tcp4Child::Accept>, Method<&Tcp4Child::Transmit>,
                  Method<&Tcp4Child::Receive>, Method<&Tcp4Child::Close>, Method<&Tcp4Child::Cancel>,
                  Method<&Tcp4Child::Poll>}),
      service_(service) {}

Tcp4Child::~Tcp4Child() { Reset(); }

Result<void> Tcp4Child::InstallOn(EFI_HANDLE& handle) {
  return handle_.Install(handle, Interface(), service_.BaseHandle(), service_.Agent());
}

Result<void> Tcp4Child::Uninstall() {
  TRY(path_installed_.Uninstall());
  return handle_.Uninstall(service_.BaseHandle(), service_.Agent());
}

Result<void> Tcp4Child::GetModeData(EFI_TCP4_CONNECTION_STATE* state, EFI_TCP4_CONFIG_DATA* configuration,
                                    EFI_IP4_MODE_DATA* ip_mode, EFI_MANAGED_NETWORK_CONFIG_DATA* network_configuration,
                                    EFI_SIMPLE_NETWORK_MODE* network_mode) {
  const RaisedTpl raised(TPL_CALLBACK);
  EFI_IP4_PROTOCOL& ip = configured_ ? *ip_.Get() : service_.Base();
  const EFI_STATUS below = ip.GetModeData(&ip, ip_mode, network_configuration, network_mode);
  if (!configured_) return EFI_NOT_STARTED;
  if (state != nullptr) *state = static_cast<EFI_TCP4_CONNECTION_STATE>(ProtocolStateOf(session_.State()));
  if (configuration != nullptr) {
    EFI_TCP4_OPTION* option = configuration->ControlOption;
    *configuration = configuration_;
    configuration->ControlOption = option;
    if (option != nullptr) *option = OptionsOf(session_.Settings());
  }
  return below == EFI_NOT_STARTED ? EFI_SUCCESS : below;
}

Result<void> Tcp4Child::CheckConfiguration(const EFI_TCP4_CONFIG_DATA& requested) const {
  const EFI_TCP4_ACCESS_POINT& point = requested.AccessPoint;
  // Only the active side is built: nothing listens.
  if (point.ActiveFlag == 0) return EFI_UNSUPPORTED;
  if (point.UseDefaultAddress == 0 &&
      !IsValidIp4Station(Ipv4ToHost(point.StationAddress), Ipv4ToHost(point.SubnetMask)))
    return EFI_INVALID_PARAMETER;
  if (!IsUsableUnicast(Ipv4ToHost(point.RemoteAddress)) || point.RemotePort == 0) return EFI_INVALID_PARAMETER;
  return {};
}

Result<void> Tcp4Child::StartIp(const EFI_TCP4_CONFIG_DATA& requested) {
  auto ip = TRY(service_binding::LowerChild<EFI_IP4_PROTOCOL>::Create(service_.Controller(), service_.Agent()));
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
  // Without an address yet the child stays unconfigured, and the caller tries again.
  if (const EFI_STATUS status = ip->Configure(ip.Get(), &settings); EFI_ERROR(status)) return status;
  ip_received_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&Tcp4Child::TakeIpReceive>(*this)));
  ip_ = std::move(ip);
  return {};
}

uint32_t Tcp4Child::CurrentStation() const {
  EFI_IP4_MODE_DATA mode{};
  if (EFI_ERROR(ip_->GetModeData(ip_.Get(), &mode, nullptr, nullptr)) || mode.IsConfigured == 0) return 0;
  return Ipv4ToHost(mode.ConfigData.StationAddress);
}

Result<void> Tcp4Child::Configure(const EFI_TCP4_CONFIG_DATA* requested) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (requested == nullptr) {
    Reset();
    return {};
  }
  if (configured_) return EFI_ACCESS_DENIED;
  TRY(CheckConfiguration(*requested));
  const uint16_t port = TRY(ChooseStationPort(requested->AccessPoint.StationPort,
                                              [&](uint16_t port) { return service_.IsPortTaken(*this, port); }));
  TRY(StartIp(*requested));
  EFI_IP4_MODE_DATA mode{};
  if (EFI_ERROR(ip_->GetModeData(ip_.Get(), &mode, nullptr, nullptr)) || mode.IsConfigured == 0) {
    Reset();
    return EFI_NO_MAPPING;
  }
  station_ = Ipv4ToHost(mode.ConfigData.StationAddress);
  remote_ = Ipv4ToHost(requested->AccessPoint.RemoteAddress);
  // The IPv4 child's largest payload less the TCP header; a path that says nothing gets the least every host takes.
  const auto segment =
      static_cast<uint16_t>(mode.MaxPacketSize > TcpHeader::kMinimumSize
                                ? std::min<uint32_t>(mode.MaxPacketSize - TcpHeader::kMinimumSize, UINT16_MAX)
                                : TcpConnection::kDefaultPeerSegment);
  session_.Prepare(SettingsOf(requested->ControlOption, segment), port, requested->AccessPoint.RemotePort);
  configuration_ = *requested;
  configuration_.AccessPoint.StationPort = port;
  configuration_.AccessPoint.StationAddress = Ipv4ToNetwork(station_);
  configuration_.AccessPoint.SubnetMask = mode.ConfigData.SubnetMask;
  configuration_.ControlOption = nullptr;
  configured_ = true;
  if (const Result<void> installed = InstallPath(); !installed) {
    Reset();
    return installed;
  }
  receiving_ = true;
  PostIpReceive();
  service_.UpdateTicks();
  return {};
}

// The child's path is the controller's with the connection's IPv4 node.
Result<void> Tcp4Child::InstallPath() {
  const auto controller = DevicePathOfHandle(service_.Controller());
  if (!controller) return {};
  const EFI_TCP4_ACCESS_POINT& point = configuration_.AccessPoint;
  path_ = TRY(DevicePathBuilder()
                  .Append(*controller)
                  .AppendNode(IPv4_DEVICE_PATH{.LocalIpAddress = point.StationAddress,
                                               .RemoteIpAddress = point.RemoteAddress,
                                               .LocalPort = point.StationPort,
                                               .RemotePort = point.RemotePort,
                                               .Protocol = kIpProtocolTcp,
                                               .StaticIpAddress = point.UseDefaultAddress == 0,
                                               .GatewayIpAddress = {},
                                               .SubnetMask = point.SubnetMask})
                  .Finish());
  path_installed_ = TRY(InstalledProtocols::Install(handle_.Get(), {{EFI_DEVICE_PATH_PROTOCOL::kGuid, path_.Raw()}}));
  return {};
}

Result<void> Tcp4Child::Routes(BOOLEAN delete_route, const EFI_IPv4_ADDRESS* subnet, const EFI_IPv4_ADDRESS* mask,
                               const EFI_IPv4_ADDRESS* gateway) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  return ip_->Routes(ip_.Get(), delete_route, subnet, mask, gateway);
}

Result<void> Tcp4Child::Connect(EFI_TCP4_CONNECTION_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  if (token == nullptr) return EFI_INVALID_PARAMETER;
  return session_.Connect(*token);
}

Result<void> Tcp4Child::Accept(EFI_TCP4_LISTEN_TOKEN* /*token*/) { return EFI_UNSUPPORTED; }

Result<void> Tcp4Child::Transmit(EFI_TCP4_IO_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  if (token == nullptr) return EFI_INVALID_PARAMETER;
  return session_.Transmit(*token);
}

Result<void> Tcp4Child::Receive(EFI_TCP4_IO_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  if (token == nullptr) return EFI_INVALID_PARAMETER;
  return session_.Receive(*token);
}

Result<void> Tcp4Child::Close(EFI_TCP4_CLOSE_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  if (token == nullptr) return EFI_INVALID_PARAMETER;
  return session_.Close(*token);
}

Result<void> Tcp4Child::Cancel(EFI_TCP4_COMPLETION_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  return session_.Cancel(token);
}

// Everything that is due is done here, so that a caller whose priority holds back the events still gets it: what
// the IPv4 child completed, and the connection's timers.
Result<void> Tcp4Child::Poll() {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  const EFI_STATUS below = ip_->Poll(ip_.Get());
  for (size_t taken = 0; configured_ && receiving_ && ip_receive_.Status != EFI_NOT_READY &&
                         taken < IpTransmits<EFI_IP4_PROTOCOL>::kLimit;
       ++taken)
    TakeIpReceive();
  if (!configured_) return {};
  transmits_.Finish();
  session_.Tick();
  return below == EFI_DEVICE_ERROR ? below : EFI_SUCCESS;
}

void Tcp4Child::Tick() {
  if (!configured_) return;
  transmits_.Finish();
  session_.Tick();
}

uint16_t Tcp4Child::PseudoHeaderSum(uint16_t length) const {
  return SumIpv4PseudoHeader(station_, remote_, kIpProtocolTcp, length);
}

void Tcp4Child::SendDatagram(Bytes segment) {
  if (ip_) transmits_.Send(*ip_.Get(), Ipv4ToNetwork(remote_), kIpProtocolTcp, segment);
}

void Tcp4Child::PostIpReceive() {
  if (!receiving_) return;
  ip_receive_ = {.Event = ip_received_.Get(), .Status = EFI_NOT_READY, .Packet = {}};
  if (EFI_ERROR(ip_->Receive(ip_.Get(), &ip_receive_))) receiving_ = false;
}

// Called by the event, and by Poll for a caller that holds the event back; whichever comes second finds the next
// receive pending and leaves it.
void Tcp4Child::TakeIpReceive() {
  if (!receiving_ || ip_receive_.Status == EFI_NOT_READY) return;
  EFI_IP4_RECEIVE_DATA* data = std::exchange(ip_receive_.Packet.RxData, nullptr);
  const EFI_STATUS status = ip_receive_.Status;
  if (status == EFI_ABORTED) {
    GiveBack(data);
    receiving_ = false;
    return;
  }
  if (data != nullptr && status == EFI_ICMP_ERROR) {
    TakeIcmpError(*data);
  } else if (data != nullptr && status == EFI_SUCCESS && data->Header != nullptr &&
             Ipv4ToHost(data->Header->SourceAddress) == remote_) {
    const uint32_t destination = Ipv4ToHost(data->Header->DestinationAddress);
    // The segment's bytes are copied into the connection's buffer, so the IPv4 child has them back at once.
    session_.TakeSegment(
        PiecesOf(*data), data->DataLength,
        SumIpv4PseudoHeader(remote_, destination, kIpProtocolTcp, static_cast<uint16_t>(data->DataLength)));
  }
  GiveBack(data);
  if (!configured_) return;
  PostIpReceive();
  RunDeferredCalls();
}

void Tcp4Child::TakeIcmpError(const EFI_IP4_RECEIVE_DATA& data) {
  auto bytes = Buffer::OfSize(data.DataLength);
  if (!bytes || GatherFragmentBytes(PiecesOf(data), 0, *bytes) != data.DataLength) return;
  ByteReader reader(*bytes);
  const auto message = Icmp4Message::Parse(reader);
  if (!message || message->type != kIcmp4DestinationUnreachable || !message->quoted ||
      message->quoted->protocol != kIpProtocolTcp || message->quoted->destination != remote_ ||
      message->quoted_payload.size() < kQuotedPorts)
    return;
  const uint16_t source_port = std::byteswap(*ReadAt<uint16_t>(message->quoted_payload, 0));
  const uint16_t destination_port = std::byteswap(*ReadAt<uint16_t>(message->quoted_payload, sizeof(uint16_t)));
  if (source_port != session_.LocalPort() || destination_port != session_.RemotePort()) return;
  if (const EFI_STATUS status = UnreachableStatus(message->code); status != EFI_SUCCESS)
    session_.TakeUnreachable(status);
}

// Every token ends with EFI_ABORTED, a synchronized peer gets a reset, and the IPv4 child goes.
void Tcp4Child::Reset() {
  session_.Reset(EFI_ABORTED);
  receiving_ = false;
  configured_ = false;
  if (ip_) Ignore(ip_->Cancel(ip_.Get(), nullptr));
  GiveBack(std::exchange(ip_receive_.Packet.RxData, nullptr));
  ip_.Destroy();
  transmits_.Clear();
  ip_received_.Close();
  Ignore(path_installed_.Uninstall());
  path_ = {};
  configuration_ = {};
  station_ = remote_ = 0;
}

Result<void> Tcp4Service::Start() {
  TRY(LayeredService::Start());
  ticks_ = TRY(Event::Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&Tcp4Service::Tick>(*this)));
  return {};
}

Result<void> Tcp4Service::Stop() {
  TRY(LayeredService::Stop());
  ticks_.Close();
  return {};
}

bool Tcp4Service::IsPortTaken(const Tcp4Child& asking, uint16_t port) const {
  return Children().FindIf([&](const Tcp4Child& child) {
    return &child != &asking && child.IsConfigured() && child.StationPort() == port;
  }) != nullptr;
}

void Tcp4Service::UpdateTicks() {
  if (!ticks_) return;
  const bool wanted = Children().FindIf([](const Tcp4Child& child) { return child.IsConfigured(); }) != nullptr;
  if (wanted != ticking_) Ignore(ticks_.SetTimer(wanted ? TimerPeriodic : TimerCancel, kTick));
  ticking_ = wanted;
}

void Tcp4Service::Tick() {
  for (Tcp4Child& child : Children()) child.Tick();
  UpdateTicks();
  RunDeferredCalls();
}

Result<void> InstallTcp4(EFI_HANDLE image) { return service_binding::InstallLayeredDriver<Tcp4Service>(image); }

}  // namespace lumvo::firmware_core::network::tcp
