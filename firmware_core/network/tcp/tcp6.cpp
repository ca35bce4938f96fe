// One TCP child over IPv6: its configuration, port and source, the IPv6 child that carries its segments, the ICMPv6
// errors about them, and the service that ticks its children.
#include "firmware_core/network/tcp/tcp6.h"

#include "base/containers/scope_exit.h"
#include "base/device_path/handles.h"
#include "base/memory/pool.h"
#include "base/net/address.h"
#include "base/net/checksum.h"
#include "base/net/ip_headers.h"
#include "base/net/layer_utilities.h"
#include "base/services/task_priority.h"
#include "firmware_core/network/tcp/tcp6_service.h"

namespace lumvo::firmware_core::network::tcp {
namespace {

constexpr uint64_t kTick = Milliseconds(20);
constexpr uint8_t kIcmp6DestinationUnreachable = 1, kIcmp6ParameterProblem = 4;
constexpr uint8_t kNoRoute = 0, kProhibited = 1, kBeyondScope = 2, kAddressUnreachable = 3, kPortUnreachable = 4,
                  kUnrecognizedNextHeader = 1;
constexpr size_t kIcmp6HeaderSize = 8;
constexpr uint8_t kManualOrigin = 0, kAutomaticOrigin = 1;

void GiveBack(EFI_IP6_RECEIVE_DATA* data) {
  if (data != nullptr) Ignore(BootServices().SignalEvent(data->RecycleSignal));
}

std::span<const PacketFragment> FragmentsOf(const EFI_IP6_RECEIVE_DATA& data) {
  static_assert(sizeof(EFI_IP6_FRAGMENT_DATA) == sizeof(PacketFragment));
  return {reinterpret_cast<const PacketFragment*>(data.FragmentTable), data.FragmentCount};
}

bool SameAddress(const EFI_IPv6_ADDRESS& first, const EFI_IPv6_ADDRESS& second) {
  return BytesEqual(BytesOf(first), BytesOf(second));
}

// The lists of the IPv6 mode data are the caller's to free.
void FreeModeLists(const EFI_IP6_MODE_DATA& mode) {
  for (void* list : {static_cast<void*>(mode.AddressList), static_cast<void*>(mode.GroupTable),
                     static_cast<void*>(mode.RouteTable), static_cast<void*>(mode.NeighborCache),
                     static_cast<void*>(mode.PrefixTable), static_cast<void*>(mode.IcmpTypeList)}) {
    if (list != nullptr) Ignore(BootServices().FreePool(list));
  }
}

EFI_STATUS UnreachableStatus(uint8_t type, uint8_t code) {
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

Tcp6Child::Tcp6Child(Tcp6Service& service)
    : Implements({Method<&Tcp6Child::GetModeData>, Method<&Tcp6Child::Configure>, Method<&Tcp6Child::Connect>,
                  Method<&Tcp6Child::Accept>, Method<&Tcp6Child::Transmit>, Method<&Tcp6Child::Receive>,
                  Method<&Tcp6Child::Close>, Method<&Tcp6Child::Cancel>, Method<&Tcp6Child::Poll>}),
      service_(service) {}

Tcp6Child::~Tcp6Child() { Reset(); }

Result<void> Tcp6Child::InstallOn(EFI_HANDLE& handle) {
  return handle_.Install(handle, Interface(), service_.BaseHandle(), service_.Agent());
}

Result<void> Tcp6Child::Uninstall() {
  TRY(path_installed_.Uninstall());
  return handle_.Uninstall(service_.BaseHandle(), service_.Agent());
}

Result<void> Tcp6Child::GetModeData(EFI_TCP6_CONNECTION_STATE* state, EFI_TCP6_CONFIG_DATA* configuration,
                                    EFI_IP6_MODE_DATA* ip_mode, EFI_MANAGED_NETWORK_CONFIG_DATA* network_configuration,
                                    EFI_SIMPLE_NETWORK_MODE* network_mode) {
  const RaisedTpl raised(TPL_CALLBACK);
  EFI_IP6_PROTOCOL& ip = configured_ ? *ip_.Get() : service_.Base();
  const EFI_STATUS below = ip.GetModeData(&ip, ip_mode, network_configuration, network_mode);
  if (!configured_) return EFI_NOT_STARTED;
  if (state != nullptr) *state = static_cast<EFI_TCP6_CONNECTION_STATE>(ProtocolStateOf(session_.State()));
  if (configuration != nullptr) {
    EFI_TCP6_OPTION* option = configuration->ControlOption;
    *configuration = configuration_;
    configuration->ControlOption = option;
    if (option != nullptr) *option = OptionsOf(session_.Settings());
  }
  return below == EFI_NOT_STARTED ? EFI_SUCCESS : below;
}

// The source is the caller's, or the layer's first address of the remote's scope, so that every segment's pseudo
// header is known before it goes. Without one the child stays unconfigured, and the caller tries again.
Result<void> Tcp6Child::StartIp(const EFI_TCP6_CONFIG_DATA& requested, uint32_t& maximum_packet,
                                uint8_t& prefix_length) {
  auto ip = TRY(service_binding::LowerChild<EFI_IP6_PROTOCOL>::Create(service_.Controller(), service_.Agent()));
  EFI_IP6_MODE_DATA mode{};
  TRY(service_.Base().GetModeData(&service_.Base(), &mode, nullptr, nullptr));
  const ScopeExit free_lists([&] { FreeModeLists(mode); });
  const EFI_TCP6_ACCESS_POINT& point = requested.AccessPoint;
  EFI_IPv6_ADDRESS source = point.StationAddress;
  bool found = !IsIpv6AddressZero(source);
  prefix_length = kIpv6MaximumPrefix;
  const bool link_local = IsIpv6AddressLinkLocal(point.RemoteAddress);
  for (const EFI_IP6_ADDRESS_INFO& address : std::span(mode.AddressList, mode.AddressList ? mode.AddressCount : 0)) {
    if (found ? SameAddress(address.Address, source) : IsIpv6AddressLinkLocal(address.Address) == link_local) {
      source = address.Address;
      prefix_length = address.PrefixLength;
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
      .StationAddress = source,
      .TrafficClass = requested.TrafficClass,
      .HopLimit = requested.HopLimit,
      .FlowLabel = 0,
      .ReceiveTimeout = 0,
      .TransmitTimeout = 0,
  };
  if (const EFI_STATUS status = ip->Configure(ip.Get(), &settings); EFI_ERROR(status)) return status;
  ip_received_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&Tcp6Child::TakeIpReceive>(*this)));
  maximum_packet = mode.MaxPacketSize;
  station_ = source;
  ip_ = std::move(ip);
  return {};
}

Result<void> Tcp6Child::Configure(const EFI_TCP6_CONFIG_DATA* requested) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (requested == nullptr) {
    Reset();
    return {};
  }
  if (configured_) return EFI_ACCESS_DENIED;
  const EFI_TCP6_ACCESS_POINT& point = requested->AccessPoint;
  if (point.ActiveFlag == 0) return EFI_UNSUPPORTED;
  if (!IsIpv6UsableUnicast(point.RemoteAddress) || point.RemotePort == 0 ||
      (!IsIpv6AddressZero(point.StationAddress) && !IsIpv6UsableUnicast(point.StationAddress)))
    return EFI_INVALID_PARAMETER;
  const uint16_t port =
      TRY(ChooseStationPort(point.StationPort, [&](uint16_t port) { return service_.IsPortTaken(*this, port); }));
  uint32_t maximum_packet = 0;
  uint8_t prefix_length = 0;
  if (const Result<void> started = StartIp(*requested, maximum_packet, prefix_length); !started) {
    Reset();
    return started;
  }
  remote_ = point.RemoteAddress;
  const auto segment =
      static_cast<uint16_t>(maximum_packet > TcpHeader::kMinimumSize
                                ? std::min<uint32_t>(maximum_packet - TcpHeader::kMinimumSize, UINT16_MAX)
                                : TcpConnection::kDefaultPeerSegment);
  session_.Prepare(SettingsOf(requested->ControlOption, segment), port, point.RemotePort);
  configuration_ = *requested;
  configuration_.AccessPoint.StationPort = port;
  configuration_.AccessPoint.StationAddress = station_;
  configuration_.ControlOption = nullptr;
  configured_ = true;
  if (const Result<void> installed = InstallPath(prefix_length); !installed) {
    Reset();
    return installed;
  }
  receiving_ = true;
  PostIpReceive();
  service_.UpdateTicks();
  return {};
}

Result<void> Tcp6Child::InstallPath(uint8_t prefix_length) {
  const auto controller = DevicePathOfHandle(service_.Controller());
  if (!controller) return {};
  const EFI_TCP6_ACCESS_POINT& point = configuration_.AccessPoint;
  const bool chosen_here = IsIpv6AddressZero(configuration_.AccessPoint.StationAddress) ||
                           !SameAddress(station_, configuration_.AccessPoint.StationAddress);
  path_ = TRY(DevicePathBuilder()
                  .Append(*controller)
                  .AppendNode(IPv6_DEVICE_PATH{.LocalIpAddress = station_,
                                               .RemoteIpAddress = point.RemoteAddress,
                                               .LocalPort = point.StationPort,
                                               .RemotePort = point.RemotePort,
                                               .Protocol = kIpProtocolTcp,
                                               .IpAddressOrigin = chosen_here ? kAutomaticOrigin : kManualOrigin,
                                               .PrefixLength = prefix_length,
                                               .GatewayIpAddress = {}})
                  .Finish());
  path_installed_ = TRY(InstalledProtocols::Install(handle_.Get(), {{EFI_DEVICE_PATH_PROTOCOL::kGuid, path_.Raw()}}));
  return {};
}

Result<void> Tcp6Child::Connect(EFI_TCP6_CONNECTION_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  if (token == nullptr) return EFI_INVALID_PARAMETER;
  return session_.Connect(*token);
}

Result<void> Tcp6Child::Accept(EFI_TCP6_LISTEN_TOKEN* /*token*/) { return EFI_UNSUPPORTED; }

Result<void> Tcp6Child::Transmit(EFI_TCP6_IO_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  if (token == nullptr) return EFI_INVALID_PARAMETER;
  return session_.Transmit(*token);
}

Result<void> Tcp6Child::Receive(EFI_TCP6_IO_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  if (token == nullptr) return EFI_INVALID_PARAMETER;
  return session_.Receive(*token);
}

Result<void> Tcp6Child::Close(EFI_TCP6_CLOSE_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  if (token == nullptr) return EFI_INVALID_PARAMETER;
  return session_.Close(*token);
}

Result<void> Tcp6Child::Cancel(EFI_TCP6_COMPLETION_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  return session_.Cancel(token);
}

Result<void> Tcp6Child::Poll() {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  const EFI_STATUS below = ip_->Poll(ip_.Get());
  for (size_t taken = 0; configured_ && receiving_ && ip_receive_.Status != EFI_NOT_READY &&
                         taken < IpTransmits<EFI_IP6_PROTOCOL>::kLimit;
       ++taken)
    TakeIpReceive();
  if (!configured_) return {};
  transmits_.Finish();
  session_.Tick();
  return below == EFI_DEVICE_ERROR ? below : EFI_SUCCESS;
}

void Tcp6Child::Tick() {
  if (!configured_) return;
  transmits_.Finish();
  session_.Tick();
}

uint16_t Tcp6Child::PseudoHeaderSum(uint16_t length) const {
  return SumIpv6PseudoHeader(station_, remote_, kIpProtocolTcp, length);
}

// The IP child was configured with the remote as its destination, which it takes alone: a datagram names none.
void Tcp6Child::SendDatagram(Bytes segment) {
  if (ip_) transmits_.Send(*ip_.Get(), EFI_IPv6_ADDRESS{}, kIpProtocolTcp, segment);
}

void Tcp6Child::PostIpReceive() {
  if (!receiving_) return;
  ip_receive_ = {.Event = ip_received_.Get(), .Status = EFI_NOT_READY, .Packet = {}};
  if (EFI_ERROR(ip_->Receive(ip_.Get(), &ip_receive_))) receiving_ = false;
}

void Tcp6Child::TakeIpReceive() {
  if (!receiving_ || ip_receive_.Status == EFI_NOT_READY) return;
  EFI_IP6_RECEIVE_DATA* data = std::exchange(ip_receive_.Packet.RxData, nullptr);
  const EFI_STATUS status = ip_receive_.Status;
  if (status == EFI_ABORTED) {
    GiveBack(data);
    receiving_ = false;
    return;
  }
  if (data != nullptr && status == EFI_ICMP_ERROR) {
    TakeIcmpError(*data);
  } else if (data != nullptr && status == EFI_SUCCESS && data->Header != nullptr &&
             SameAddress(data->Header->SourceAddress, remote_) && data->DataLength <= UINT16_MAX) {
    session_.TakeSegment(
        FragmentsOf(*data), data->DataLength,
        SumIpv6PseudoHeader(remote_, data->Header->DestinationAddress, kIpProtocolTcp, data->DataLength));
  }
  GiveBack(data);
  if (!configured_) return;
  PostIpReceive();
  RunDeferredCalls();
}

// The message quotes our datagram: its fixed header, then the first bytes of the segment, which hold the ports.
void Tcp6Child::TakeIcmpError(const EFI_IP6_RECEIVE_DATA& data) {
  uint8_t head[kIcmp6HeaderSize + Ipv6Header::kSize + 2 * sizeof(uint16_t)]{};
  if (GatherFragmentBytes(FragmentsOf(data), 0, head) != sizeof head) return;
  ByteReader reader(head);
  const auto type = *reader.Read<uint8_t>();
  const auto code = *reader.Read<uint8_t>();
  Ignore(reader.Skip(kIcmp6HeaderSize - 2));
  const auto quoted = Ipv6Header::Parse(reader);
  if (!quoted || quoted->next_header != kIpProtocolTcp || !SameAddress(quoted->destination, remote_)) return;
  const auto source_port = *reader.ReadBigEndian<uint16_t>();
  const auto destination_port = *reader.ReadBigEndian<uint16_t>();
  if (source_port != session_.LocalPort() || destination_port != session_.RemotePort()) return;
  if (const EFI_STATUS status = UnreachableStatus(type, code); status != EFI_SUCCESS) session_.TakeUnreachable(status);
}

void Tcp6Child::Reset() {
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
  station_ = remote_ = {};
}

Result<void> Tcp6Service::Start() {
  TRY(LayeredService::Start());
  ticks_ = TRY(Event::Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&Tcp6Service::Tick>(*this)));
  return {};
}

Result<void> Tcp6Service::Stop() {
  TRY(LayeredService::Stop());
  ticks_.Close();
  return {};
}

bool Tcp6Service::IsPortTaken(const Tcp6Child& asking, uint16_t port) const {
  return Children().FindIf([&](const Tcp6Child& child) {
    return &child != &asking && child.IsConfigured() && child.StationPort() == port;
  }) != nullptr;
}

void Tcp6Service::UpdateTicks() {
  if (!ticks_) return;
  const bool wanted = Children().FindIf([](const Tcp6Child& child) { return child.IsConfigured(); }) != nullptr;
  if (wanted != ticking_) Ignore(ticks_.SetTimer(wanted ? TimerPeriodic : TimerCancel, kTick));
  ticking_ = wanted;
}

void Tcp6Service::Tick() {
  for (Tcp6Child& child : Children()) child.Tick();
  UpdateTicks();
  RunDeferredCalls();
}

Result<void> InstallTcp6(EFI_HANDLE image) { return service_binding::InstallLayeredDriver<Tcp6Service>(image); }

}  // namespace lumvo::firmware_core::network::tcp
