// One TCP child over either IP version: its configuration and port, the IP child that carries its segments, the ICMP
// errors about them, and the service that ticks its children. The version's record answers what differs.
#include "firmware_core/network/tcp/tcp_child.h"

#include "base/device_path/handles.h"
#include "base/net/ip_headers.h"
#include "base/net/layer_utilities.h"
#include "base/services/task_priority.h"

namespace lumvo::firmware_core::network::tcp {
namespace {

// Configure gives a child its port, its IP child and its session settings. From then on the
// session sends through SendDatagram, while TakeIpReceive hands arriving segments and ICMP errors
// to the session and posts the next receive. Reset undoes all of it and serves as the error path,
// the null configuration and the destructor alike. Except for Accept, the protocol calls raise to
// TPL_CALLBACK, the level at which the receive event and the service's timer notify, so neither
// can interrupt a call halfway through a change of state.
constexpr uint64_t kTick = Milliseconds(20);

// Signalling the recycle event returns the buffer to the IP driver, so the data must not be read
// afterwards. Null is accepted because a token can complete without data.
template <class Data>
void GiveBack(Data* data) {
  if (data != nullptr) Ignore(BootServices().SignalEvent(data->RecycleSignal));
}

}  // namespace

// Only IPv4's table has Routes. Each is filled in place by its constructor, as a table built elsewhere and copied
// would sit in the image's read-only data besides.
template <class Version>
TcpChild<Version>::TcpChild(TcpService<Version>& service)
  requires kHasRoutes
    : TcpChild::Implements({Method<&TcpChild::GetModeData>, Method<&TcpChild::Configure>, Method<&TcpChild::Routes>,
                            Method<&TcpChild::Connect>, Method<&TcpChild::Accept>, Method<&TcpChild::Transmit>,
                            Method<&TcpChild::Receive>, Method<&TcpChild::Close>, Method<&TcpChild::Cancel>,
                            Method<&TcpChild::Poll>}),
      service_(service) {}

template <class Version>
TcpChild<Version>::TcpChild(TcpService<Version>& service)
  requires(!kHasRoutes)
    : TcpChild::Implements({Method<&TcpChild::GetModeData>, Method<&TcpChild::Configure>, Method<&TcpChild::Connect>,
                            Method<&TcpChild::Accept>, Method<&TcpChild::Transmit>, Method<&TcpChild::Receive>,
                            Method<&TcpChild::Close>, Method<&TcpChild::Cancel>, Method<&TcpChild::Poll>}),
      service_(service) {}

// Reset has to run before the members go: in reverse order of declaration, the receive event and
// its token would be destroyed ahead of the IP child that may still hold them.
template <class Version>
TcpChild<Version>::~TcpChild() {
  Reset();
}

template <class Version>
Result<void> TcpChild<Version>::InstallOn(EFI_HANDLE& handle) {
  return handle_.Install(handle, this->Interface(), service_.BaseHandle(), service_.Agent());
}

template <class Version>
Result<void> TcpChild<Version>::Uninstall() {
  // The path goes first; if it cannot be removed, the early return leaves the child's protocol on
  // its handle.
  TRY(path_installed_.Uninstall());
  return handle_.Uninstall(service_.BaseHandle(), service_.Agent());
}

template <class Version>
Result<void> TcpChild<Version>::GetModeData(typename Version::ConnectionState* state, ConfigData* configuration,
                                            typename Version::IpModeData* ip_mode,
                                            EFI_MANAGED_NETWORK_CONFIG_DATA* network_configuration,
                                            EFI_SIMPLE_NETWORK_MODE* network_mode) {
  const RaisedTpl raised(TPL_CALLBACK);
  // An unconfigured child asks the service's base IP instance, so the caller's lower-layer records
  // are handled even though the call then ends with EFI_NOT_STARTED.
  Ip& ip = configured_ ? *ip_.Get() : service_.Base();
  const EFI_STATUS below = ip.GetModeData(&ip, ip_mode, network_configuration, network_mode);
  if (!configured_) return EFI_NOT_STARTED;
  if (state != nullptr) *state = static_cast<typename Version::ConnectionState>(ProtocolStateOf(session_.State()));
  if (configuration != nullptr) {
    // The option record is the caller's buffer. Copying the whole configuration would overwrite
    // its pointer with the null that Configure stored, so it is saved first, put back and then
    // filled from the session.
    EFI_TCP4_OPTION* option = configuration->ControlOption;
    *configuration = configuration_;
    configuration->ControlOption = option;
    if (option != nullptr) *option = OptionsOf(session_.Settings());
  }
  return below == EFI_NOT_STARTED ? EFI_SUCCESS : below;
}

// The version starts the IP child; without an address yet it stays unconfigured, and the caller tries again.
template <class Version>
Result<typename Version::Station> TcpChild<Version>::StartIp(const ConfigData& requested) {
  // The IP child stays in a local until the version has started it and its event exists, so an
  // early return leaves ip_ empty.
  auto ip = TRY(service_binding::LowerChild<Ip>::Create(service_.Controller(), service_.Agent()));
  const auto station = TRY(Version::StartIp(ip, service_.Base(), requested));
  ip_received_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&TcpChild::TakeIpReceive>(*this)));
  station_ = station.address;
  ip_ = std::move(ip);
  return station;
}

template <class Version>
Result<void> TcpChild<Version>::Configure(const ConfigData* requested) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (requested == nullptr) {
    Reset();
    return {};
  }
  // A configured child must be reset with a null configuration before it takes another.
  if (configured_) return EFI_ACCESS_DENIED;
  const auto& point = requested->AccessPoint;
  // Only the active side is built: nothing listens.
  if (point.ActiveFlag == 0) return EFI_UNSUPPORTED;
  TRY(Version::CheckAccessPoint(point));
  // Until the port is chosen, an error returns with the child unchanged; from StartIp on, errors
  // go through Reset.
  const uint16_t port =
      TRY(ChooseStationPort(point.StationPort, [&](uint16_t port) { return service_.IsPortTaken(*this, port); }));
  const auto station = StartIp(*requested);
  if (!station) {
    Reset();
    return station.Status();
  }
  remote_ = Version::RemoteOf(point);
  // The IP child's largest payload less the TCP header; a path that says nothing gets the least every host takes.
  const auto segment =
      static_cast<uint16_t>(station->maximum_packet > TcpHeader::kMinimumSize
                                ? std::min<uint32_t>(station->maximum_packet - TcpHeader::kMinimumSize, UINT16_MAX)
                                : TcpConnection::kDefaultPeerSegment);
  // With a maximum packet of 1480 and the 20-byte header, the segment is 1460. The cap at
  // UINT16_MAX keeps a larger IPv6 payload from wrapping in the cast.
  session_.Prepare(SettingsOf(requested->ControlOption, segment), port, point.RemotePort);
  configuration_ = *requested;
  configuration_.AccessPoint.StationPort = port;
  Version::NoteStation(configuration_.AccessPoint, *station);
  // The options belong to the caller and may be gone after this call, so the pointer is not kept;
  // GetModeData rebuilds them from the session's settings.
  configuration_.ControlOption = nullptr;
  configured_ = true;
  if (const Result<void> installed = InstallPath(*station); !installed) {
    Reset();
    return installed;
  }
  // This must be set before PostIpReceive, which does nothing while it is false. UpdateTicks
  // likewise counts on configured_ being set already, or it would not start the timer.
  receiving_ = true;
  PostIpReceive();
  service_.UpdateTicks();
  return {};
}

// The child's path is the controller's with the connection's IP node.
template <class Version>
Result<void> TcpChild<Version>::InstallPath(const typename Version::Station& station) {
  const auto controller = DevicePathOfHandle(service_.Controller());
  // A controller without a device path is no error: the child works the same and just has no path
  // on its handle.
  if (!controller) return {};
  // The installed protocol points into path_, so the member has to outlive the installation; Reset
  // uninstalls before it clears the path.
  path_ = TRY(DevicePathBuilder()
                  .Append(*controller)
                  .AppendNode(Version::PathNodeOf(configuration_.AccessPoint, station))
                  .Finish());
  path_installed_ = TRY(InstalledProtocols::Install(handle_.Get(), {{EFI_DEVICE_PATH_PROTOCOL::kGuid, path_.Raw()}}));
  return {};
}

template <class Version>
Result<void> TcpChild<Version>::Routes(BOOLEAN delete_route, const EFI_IPv4_ADDRESS* subnet,
                                       const EFI_IPv4_ADDRESS* mask, const EFI_IPv4_ADDRESS* gateway)
  requires kHasRoutes
{
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  return ip_->Routes(ip_.Get(), delete_route, subnet, mask, gateway);
}

template <class Version>
Result<void> TcpChild<Version>::Connect(EFI_TCP4_CONNECTION_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  if (token == nullptr) return EFI_INVALID_PARAMETER;
  return session_.Connect(*token);
}

// No state is checked, since Configure refuses a passive access point and no child can be
// listening.
template <class Version>
Result<void> TcpChild<Version>::Accept(EFI_TCP4_LISTEN_TOKEN* /*token*/) {
  return EFI_UNSUPPORTED;
}

template <class Version>
Result<void> TcpChild<Version>::Transmit(EFI_TCP4_IO_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  if (token == nullptr) return EFI_INVALID_PARAMETER;
  return session_.Transmit(*token);
}

template <class Version>
Result<void> TcpChild<Version>::Receive(EFI_TCP4_IO_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  if (token == nullptr) return EFI_INVALID_PARAMETER;
  return session_.Receive(*token);
}

template <class Version>
Result<void> TcpChild<Version>::Close(EFI_TCP4_CLOSE_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  if (token == nullptr) return EFI_INVALID_PARAMETER;
  return session_.Close(*token);
}

template <class Version>
Result<void> TcpChild<Version>::Cancel(EFI_TCP4_COMPLETION_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  // Unlike the calls above, a null token is passed on, because in this protocol it stands for all
  // pending tokens.
  return session_.Cancel(token);
}

// Everything that is due is done here, so that a caller whose priority holds back the events still gets it: what
// the IP child completed, and the connection's timers.
template <class Version>
Result<void> TcpChild<Version>::Poll() {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configured_) return EFI_NOT_STARTED;
  const EFI_STATUS below = ip_->Poll(ip_.Get());
  // Each round posts a new receive that may complete at once, so the count bounds the time spent
  // here under steady traffic. The flags are read again every round because the child may be reset
  // while a segment is handled.
  for (size_t taken = 0;
       configured_ && receiving_ && ip_receive_.Status != EFI_NOT_READY && taken < IpTransmits<Ip>::kLimit; ++taken)
    TakeIpReceive();
  if (!configured_) return {};
  transmits_.Finish();
  session_.Tick();
  return below == EFI_DEVICE_ERROR ? below : EFI_SUCCESS;
}

template <class Version>
void TcpChild<Version>::Tick() {
  if (!configured_) return;
  transmits_.Finish();
  session_.Tick();
}

template <class Version>
uint16_t TcpChild<Version>::PseudoHeaderSum(uint16_t length) const {
  return Version::PseudoHeaderSum(station_, remote_, length);
}

// While there is no IP child, before Configure or after Reset has destroyed it, segments are
// dropped silently.
template <class Version>
void TcpChild<Version>::SendDatagram(Bytes segment) {
  if (ip_) transmits_.Send(*ip_.Get(), Version::DestinationOf(remote_), kIpProtocolTcp, segment);
}

template <class Version>
void TcpChild<Version>::PostIpReceive() {
  if (!receiving_) return;
  // EFI_NOT_READY marks the receive as pending for TakeIpReceive and Poll. It is written before
  // the call, since the IP child may complete the token before Receive returns.
  ip_receive_ = {.Event = ip_received_.Get(), .Status = EFI_NOT_READY, .Packet = {}};
  // After a refusal nothing is posted again until the child is reset and configured anew.
  if (EFI_ERROR(ip_->Receive(ip_.Get(), &ip_receive_))) receiving_ = false;
}

// Called by the event, and by Poll for a caller that holds the event back; whichever comes second finds the next
// receive pending and leaves it.
template <class Version>
void TcpChild<Version>::TakeIpReceive() {
  if (!receiving_ || ip_receive_.Status == EFI_NOT_READY) return;
  // Taking the pointer out of the token makes this call the buffer's one owner; a Reset during the
  // session's work finds null and cannot give the buffer back a second time.
  typename Version::IpReceiveData* data = std::exchange(ip_receive_.Packet.RxData, nullptr);
  const EFI_STATUS status = ip_receive_.Status;
  // An aborted receive was cancelled from below or by Reset, so posting another would work against
  // the cancellation.
  if (status == EFI_ABORTED) {
    GiveBack(data);
    receiving_ = false;
    return;
  }
  if (data != nullptr && status == EFI_ICMP_ERROR) {
    if (const EFI_STATUS unreachable =
            Version::UnreachableStatus(*data, remote_, session_.LocalPort(), session_.RemotePort());
        unreachable != EFI_SUCCESS)
      session_.TakeUnreachable(unreachable);
  } else if (data != nullptr && status == EFI_SUCCESS && Version::IsFromRemote(*data, remote_)) {
    // The segment's bytes are copied into the connection's buffer, so the IP child has them back at once.
    session_.TakeSegment(FragmentsOf(*data), data->DataLength, Version::ArrivalSum(*data, remote_));
  }
  GiveBack(data);
  if (!configured_) return;
  PostIpReceive();
  // The calls run here may enter the child again or reset it. By now the next receive is posted,
  // and nothing after this line touches the child.
  RunDeferredCalls();
}

// Every token ends with EFI_ABORTED, a synchronized peer gets a reset, and the IP child goes.
template <class Version>
void TcpChild<Version>::Reset() {
  // The session goes first, while ip_ still exists, because its last segment to the peer leaves
  // through SendDatagram.
  session_.Reset(EFI_ABORTED);
  receiving_ = false;
  configured_ = false;
  // With both flags already cleared, a notification caused by this cancellation returns at
  // TakeIpReceive's first check.
  if (ip_) Ignore(ip_->Cancel(ip_.Get(), nullptr));
  GiveBack(std::exchange(ip_receive_.Packet.RxData, nullptr));
  // The IP child is destroyed before the transmits and the event are released, as its tokens may
  // still refer to them.
  ip_.Destroy();
  transmits_.Clear();
  ip_received_.Close();
  Ignore(path_installed_.Uninstall());
  path_ = {};
  configuration_ = {};
  station_ = remote_ = {};
}

template <class Version>
Result<void> TcpService<Version>::Start() {
  TRY(Layered::Start());
  ticks_ = TRY(Event::Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&TcpService::Tick>(*this)));
  return {};
}

template <class Version>
Result<void> TcpService<Version>::Stop() {
  // If the children cannot be stopped, the early return keeps the timer event for those that
  // remain.
  TRY(Layered::Stop());
  ticks_.Close();
  return {};
}

template <class Version>
bool TcpService<Version>::IsPortTaken(const TcpChild<Version>& asking, uint16_t port) const {
  return this->Children().FindIf([&](const TcpChild<Version>& child) {
    return &child != &asking && child.IsConfigured() && child.StationPort() == port;
  }) != nullptr;
}

template <class Version>
void TcpService<Version>::UpdateTicks() {
  if (!ticks_) return;
  const bool wanted =
      this->Children().FindIf([](const TcpChild<Version>& child) { return child.IsConfigured(); }) != nullptr;
  // The timer is set only on a change: setting a running periodic timer again would restart its
  // period, and each Configure would delay the other children's ticks.
  if (wanted != ticking_) Ignore(ticks_.SetTimer(wanted ? TimerPeriodic : TimerCancel, kTick));
  ticking_ = wanted;
}

template <class Version>
void TcpService<Version>::Tick() {
  for (TcpChild<Version>& child : this->Children()) child.Tick();
  UpdateTicks();
  // Deferred calls wait until the loop is over, so that one which destroys a child cannot change
  // the list under the iteration.
  RunDeferredCalls();
}

// The header declares these instantiations extern and the bodies are only here, so a further
// version needs a line in both places.
template class TcpChild<Ip4Version>;
template class TcpChild<Ip6Version>;
template class TcpService<Ip4Version>;
template class TcpService<Ip6Version>;

}  // namespace lumvo::firmware_core::network::tcp
