// One DHCPv4 child: its configuration, the exchange that takes a lease (discover, offers, the caller's choice,
// request, acknowledgement), and the lease that it keeps.
//
// An exchange is a number of tries. Each sends a discover at once and collects offers until its time is up; an offer
// that the caller takes, or without a callback the first that offers an address, is requested at once. When the
// caller only lets offers wait, the first of them that offers an address is put to the caller again at the end of
// the try, and the caller may answer with another packet. A refused choice, a refused request and a silent server all
// end the try; a choice answered with EFI_ABORTED ends the exchange.
#include "base/containers/scope_exit.h"
#include "base/net/address.h"
#include "base/net/layer_utilities.h"
#include "base/services/task_priority.h"
#include "firmware_core/devices/random/random.h"
#include "firmware_core/network/dhcp4/service.h"

namespace lumvo::firmware_core::network::dhcp4 {
namespace {

constexpr uint16_t kServerPort = 67, kClientPort = 68;
constexpr uint32_t kDefaultTimeouts[] = {4, 8, 16, 32};
constexpr uint64_t kTick = Milliseconds(50);
constexpr uint64_t kBlockingStep = 1000;  // Microseconds.
constexpr size_t kLargestOptions = 65535 - 20 - 8 - Dhcp4Message::kMinimumSize;

bool IsUsableClientAddress(uint32_t address) {
  return address != kIpv4Broadcast && ClassifyIpv4Address(address) <= Ipv4AddressClass::kC;
}

Result<Vector<uint32_t>> CopyTimeouts(uint32_t count, const uint32_t* given) {
  if (count == 0) return Vector<uint32_t>::CopyOf(kDefaultTimeouts);
  if (given == nullptr) return EFI_INVALID_PARAMETER;
  const std::span timeouts(given, count);
  if (std::ranges::find(timeouts, 0U) != timeouts.end()) return EFI_INVALID_PARAMETER;
  return Vector<uint32_t>::CopyOf(timeouts);
}

}  // namespace

Dhcp4Child::Dhcp4Child(Dhcp4Service& service)
    : Implements({Method<&Dhcp4Child::GetModeData>, Method<&Dhcp4Child::Configure>, Method<&Dhcp4Child::Start>,
                  kUnsupported, kUnsupported, Method<&Dhcp4Child::Stop>, kUnsupported, kUnsupported,
                  Method<&Dhcp4Child::Parse>}),
      service_(service) {}

Dhcp4Child::~Dhcp4Child() {
  Ignore(Stop());
  if (service_.active == this) service_.active = nullptr;
}

Result<void> Dhcp4Child::InstallOn(EFI_HANDLE& handle) {
  return handle_.Install(handle, Interface(), service_.BaseHandle(), service_.Agent());
}

Result<void> Dhcp4Child::Uninstall() { return handle_.Uninstall(service_.BaseHandle(), service_.Agent()); }

Result<void> Dhcp4Child::GetModeData(EFI_DHCP4_MODE_DATA& mode) {
  const RaisedTpl raised(TPL_CALLBACK);
  mode = {
      .State = state_,
      .ConfigData = configuration_ ? configuration_->data : EFI_DHCP4_CONFIG_DATA{},
      .ClientAddress = Ipv4ToNetwork(lease_.address),
      .ClientMacAddress = mac_,
      .ServerAddress = Ipv4ToNetwork(lease_.server),
      .RouterAddress = Ipv4ToNetwork(lease_.router),
      .SubnetMask = Ipv4ToNetwork(lease_.mask),
      .LeaseTime = lease_.seconds,
      .ReplyPacket = reply_ ? reply_->Get() : nullptr,
  };
  return {};
}

Result<OwnedConfiguration> Dhcp4Child::CopyConfiguration(const EFI_DHCP4_CONFIG_DATA& requested) const {
  OwnedConfiguration copy;
  copy.data = requested;
  copy.discover_timeouts = TRY(CopyTimeouts(requested.DiscoverTryCount, requested.DiscoverTimeout));
  copy.request_timeouts = TRY(CopyTimeouts(requested.RequestTryCount, requested.RequestTimeout));
  if (requested.OptionCount != 0 && requested.OptionList == nullptr) return EFI_INVALID_PARAMETER;
  const std::span given(requested.OptionList, requested.OptionCount);
  BufferBuilder bytes;
  for (const EFI_DHCP4_PACKET_OPTION* option : given) {
    if (option == nullptr || bytes.Position() > kLargestOptions) return EFI_INVALID_PARAMETER;
    bytes.WriteBytes(BytesAt(option, 2 + size_t{option->Length}));
  }
  if (bytes.Position() > kLargestOptions) return EFI_INVALID_PARAMETER;
  copy.option_bytes = TRY(bytes.Finish());
  for (size_t offset = 0; offset < copy.option_bytes.size(); offset += 2 + size_t{copy.option_bytes[offset + 1]}) {
    TRY(copy.options.Append(reinterpret_cast<EFI_DHCP4_PACKET_OPTION*>(copy.option_bytes.data() + offset)));
  }
  const auto count = [](const Vector<uint32_t>& timeouts) { return static_cast<uint32_t>(timeouts.size()); };
  copy.data.DiscoverTryCount = count(copy.discover_timeouts);
  copy.data.DiscoverTimeout = copy.discover_timeouts.data();
  copy.data.RequestTryCount = count(copy.request_timeouts);
  copy.data.RequestTimeout = copy.request_timeouts.data();
  copy.data.OptionCount = static_cast<uint32_t>(copy.options.size());
  copy.data.OptionList = copy.options.empty() ? nullptr : copy.options.data();
  return copy;
}

// A bound child keeps its lease through a new configuration: a caller clears the callback and options that way.
Result<void> Dhcp4Child::Configure(const EFI_DHCP4_CONFIG_DATA* requested) {
  const RaisedTpl raised(TPL_CALLBACK);
  const bool settled =
      state_ == Dhcp4Stopped || state_ == Dhcp4Init || state_ == Dhcp4InitReboot || state_ == Dhcp4Bound;
  if (!settled || (service_.active != nullptr && service_.active != this)) return EFI_ACCESS_DENIED;
  if (requested == nullptr) {
    configuration_.reset();
    ForgetLease();
    state_ = Dhcp4Stopped;
    service_.active = nullptr;
    return {};
  }
  const uint32_t client = Ipv4ToHost(requested->ClientAddress);
  if (client != 0 && !IsUsableClientAddress(client)) return EFI_INVALID_PARAMETER;
  configuration_ = TRY(CopyConfiguration(*requested));
  EFI_SIMPLE_NETWORK_MODE network{};
  if (const EFI_STATUS status = service_.Base().GetModeData(&service_.Base(), nullptr, nullptr, nullptr, &network);
      !EFI_ERROR(status) || status == EFI_NOT_STARTED) {
    mac_ = network.CurrentAddress;
    identity_.hardware_type = network.IfType;
    identity_.hardware_length =
        static_cast<uint8_t>(std::min<uint32_t>(network.HwAddressSize, Dhcp4Message::kClientHardwareSize));
    std::copy_n(network.CurrentAddress.Addr, identity_.hardware_length, identity_.hardware.begin());
  }
  if (state_ != Dhcp4Bound) state_ = client != 0 ? Dhcp4InitReboot : Dhcp4Init;
  service_.active = this;
  return {};
}

Result<void> Dhcp4Child::Start(EFI_EVENT completion) {
  {
    const RaisedTpl raised(TPL_CALLBACK);
    if (state_ == Dhcp4Stopped) return EFI_NOT_STARTED;
    if (state_ != Dhcp4Init && state_ != Dhcp4InitReboot) return EFI_ALREADY_STARTED;
    EFI_SIMPLE_NETWORK_MODE network{};
    Ignore(service_.Base().GetModeData(&service_.Base(), nullptr, nullptr, nullptr, &network));
    if (network.MediaPresentSupported != 0 && network.MediaPresent == 0) return EFI_NO_MEDIA;
    deadline_ = TRY(Event::Create(EVT_TIMER));
    ticks_ = TRY(Event::CreateTimer(TimerPeriodic, kTick, TPL_CALLBACK, Notify::Of<&Dhcp4Child::Advance>(*this)));
    if (const Result<void> opened = OpenPort(); !opened) {
      ticks_.Close();
      ClosePort();
      return opened;
    }
    identity_.transaction_id = static_cast<uint32_t>(devices::random::CoreGenerator().Next());
    completion_ = completion;
    finished_ = false;
    refusal_ = EFI_TIMEOUT;
    try_ = 0;
    const uint32_t client = Ipv4ToHost(configuration_->data.ClientAddress);
    if (state_ == Dhcp4InitReboot) {
      chosen_.reset();
      phase_ = Phase::kRebooting;
      state_ = Dhcp4Rebooting;
      request_try_ = 0;
      if (Send(kDhcp4Request, Dhcp4SendRequest, client, 0)) ArmDeadline(configuration_->request_timeouts[0]);
    } else {
      Discover();
    }
  }
  if (completion != nullptr) return {};
  // The exchange's own notifications run at TPL_CALLBACK, and so does each look taken here.
  while (!finished_) {
    if (CurrentTpl() < TPL_CALLBACK) {
      const RaisedTpl raised(TPL_CALLBACK);
      Advance();
    } else {
      Advance();
    }
    if (finished_) break;
    Ignore(service_.Base().Poll(&service_.Base()));
    Ignore(BootServices().Stall(kBlockingStep));
  }
  return outcome_;
}

// Sends nothing: the lease is only forgotten.
Result<void> Dhcp4Child::Stop() {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!finished_) Finish(EFI_ABORTED);
  ForgetLease();
  configuration_.reset();
  state_ = Dhcp4Stopped;
  if (service_.active == this) service_.active = nullptr;
  RunDeferredCalls();
  return {};
}

Result<void> Dhcp4Child::Parse(EFI_DHCP4_PACKET& packet, uint32_t& option_count, EFI_DHCP4_PACKET_OPTION** options) {
  if (option_count != 0 && options == nullptr) return EFI_INVALID_PARAMETER;
  ByteReader reader(TRY(MessageOf(packet)));
  const Dhcp4Message message = TRY(Dhcp4Message::Parse(reader));
  const auto count = TRY(CountDhcp4Options(message));
  if (count > option_count) {
    option_count = static_cast<uint32_t>(count);
    return EFI_BUFFER_TOO_SMALL;
  }
  Dhcp4Options walk(message);
  size_t index = 0;
  while (const auto option = TRY(walk.Next())) {
    options[index++] = reinterpret_cast<EFI_DHCP4_PACKET_OPTION*>(const_cast<uint8_t*>(option->bytes.data()));
  }
  option_count = static_cast<uint32_t>(count);
  return {};
}

Result<void> Dhcp4Child::OpenPort() {
  EFI_UDP4_PROTOCOL& udp = service_.Base();
  const EFI_UDP4_CONFIG_DATA port{
      .AcceptBroadcast = true, .AllowDuplicatePort = true, .TimeToLive = 64, .StationPort = kClientPort};
  TRY(udp.Configure(&udp, &port));
  port_open_ = true;
  received_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&Dhcp4Child::Advance>(*this)));
  sent_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, {SetFlagOnEvent, &sent_flag_}));
  receive_ = {.Event = received_.Get(), .Status = EFI_NOT_READY, .Packet = {}};
  PostReceive();
  return {};
}

void Dhcp4Child::ClosePort() {
  if (!std::exchange(port_open_, false)) return;
  EFI_UDP4_PROTOCOL& udp = service_.Base();
  Ignore(udp.Configure(&udp, nullptr));
  received_.Close();
  sent_.Close();
  outgoing_.reset();
}

void Dhcp4Child::PostReceive() {
  receive_.Status = EFI_NOT_READY;
  receive_.Packet.RxData = nullptr;
  if (EFI_ERROR(service_.Base().Receive(&service_.Base(), &receive_))) receive_.Status = EFI_ABORTED;
}

std::optional<Buffer> Dhcp4Child::TakeReceived() {
  if (!port_open_ || receive_.Status == EFI_NOT_READY || receive_.Status == EFI_ABORTED) return std::nullopt;
  EFI_UDP4_RECEIVE_DATA* data = std::exchange(receive_.Packet.RxData, nullptr);
  std::optional<Buffer> bytes;
  if (receive_.Status == EFI_SUCCESS && data != nullptr) {
    if (auto copy = Buffer::OfSize(data->DataLength)) {
      GatherFragmentBytes(std::span(data->FragmentTable, data->FragmentCount), 0, *copy);
      bytes = std::move(*copy);
    }
  }
  if (data != nullptr) Ignore(BootServices().SignalEvent(data->RecycleSignal));
  PostReceive();
  if (!bytes) bytes.emplace();  // A failed receive is passed over.
  return bytes;
}

void Dhcp4Child::Advance() {
  if (advancing_ || finished_) return;
  advancing_ = true;
  // What the exchange signalled may have queued calls of its own.
  const ScopeExit done([this] {
    advancing_ = false;
    RunDeferredCalls();
  });
  while (!finished_) {
    std::optional<Buffer> bytes = TakeReceived();
    if (!bytes) break;
    if (const auto reply = ParseReply(*bytes, identity_)) Take(*reply, *bytes);
  }
  if (finished_ || !deadline_.Check()) return;
  switch (phase_) {
    case Phase::kSelecting:
      if (candidate_)
        SelectOffer();
      else
        NextTry();
      break;
    case Phase::kRequesting:
      if (++request_try_ < configuration_->request_timeouts.size())
        Request();
      else
        NextTry();
      break;
    case Phase::kRebooting:
      if (++request_try_ < configuration_->request_timeouts.size()) {
        if (Send(kDhcp4Request, Dhcp4SendRequest, Ipv4ToHost(configuration_->data.ClientAddress), 0))
          ArmDeadline(configuration_->request_timeouts[request_try_]);
      } else {
        try_ = 0;
        Discover();
      }
      break;
    case Phase::kIdle: break;
  }
}

void Dhcp4Child::Take(const Reply& reply, Bytes bytes) {
  if (phase_ == Phase::kSelecting && reply.type == kDhcp4Offer) return TakeOffer(reply, bytes);
  if (phase_ == Phase::kRequesting || phase_ == Phase::kRebooting) TakeAcknowledgement(reply, bytes);
}

// Offers without an address reach the callback, which may want what else they say, but are never taken.
void Dhcp4Child::TakeOffer(const Reply& offer, Bytes bytes) {
  auto packet = OwnedPacket::Of(bytes);
  if (!packet) return;
  const bool usable = IsUsableOffer(offer);
  if (configuration_->data.Dhcp4Callback == nullptr) {
    if (!usable) return;
    candidate_ = std::move(*packet);
    return SelectOffer();
  }
  const EFI_STATUS status = Call(Dhcp4RcvdOffer, packet->Get(), nullptr);
  if (finished_ || phase_ != Phase::kSelecting) return;
  if (status == EFI_ABORTED) return Finish(EFI_ABORTED);
  if (!usable) return;
  if (status == EFI_SUCCESS) {
    candidate_ = std::move(*packet);
    return SelectOffer();
  }
  if (status == EFI_NOT_READY && !candidate_) candidate_ = std::move(*packet);
}

// The caller's packet stays the caller's: the exchange goes on with a copy of it.
void Dhcp4Child::SelectOffer() {
  OwnedPacket offer = std::move(*candidate_);
  candidate_.reset();
  if (configuration_->data.Dhcp4Callback != nullptr) {
    EFI_DHCP4_PACKET* replacement = nullptr;
    const EFI_STATUS status = Call(Dhcp4SelectOffer, offer.Get(), &replacement);
    if (finished_ || phase_ != Phase::kSelecting) return;
    // A caller that finds nothing to take among the offers gives up at once; another refusal waits for the next try.
    if (status == EFI_ABORTED) return Finish(EFI_ABORTED);
    if (EFI_ERROR(status)) {
      refusal_ = status;
      return NextTry();
    }
    if (replacement != nullptr && replacement != offer.Get()) {
      auto copy = OwnedPacket::CopyOf(*replacement);
      if (!copy) return NextTry();
      offer = std::move(*copy);
    }
  }
  const auto reply = ParseReply(offer.Message(), identity_);
  if (!reply || !IsUsableOffer(*reply)) return NextTry();
  chosen_server_ = reply->server;
  chosen_ = std::move(offer);
  request_try_ = 0;
  Request();
}

void Dhcp4Child::TakeAcknowledgement(const Reply& reply, Bytes bytes) {
  const bool from_chosen = phase_ == Phase::kRebooting || reply.server == 0 || reply.server == chosen_server_;
  if (!from_chosen) return;
  if (reply.type == kDhcp4Nak) {
    if (phase_ == Phase::kRebooting) {
      try_ = 0;
      return Discover();
    }
    return NextTry();
  }
  const uint32_t address = reply.message.your_address;
  if (reply.type != kDhcp4Ack || address == 0 || !IsUsableClientAddress(address)) return;
  auto packet = OwnedPacket::Of(bytes);
  if (!packet) return;
  if (configuration_->data.Dhcp4Callback != nullptr) {
    const EFI_STATUS status = Call(Dhcp4RcvdAck, packet->Get(), nullptr);
    if (finished_) return;
    if (EFI_ERROR(status)) return Finish(EFI_ABORTED);
  }
  lease_ = LeaseOf(reply);
  reply_ = std::move(*packet);
  Finish(EFI_SUCCESS);
}

void Dhcp4Child::Discover() {
  phase_ = Phase::kSelecting;
  state_ = Dhcp4Selecting;
  candidate_.reset();
  chosen_.reset();
  if (Send(kDhcp4Discover, Dhcp4SendDiscover, 0, 0)) ArmDeadline(configuration_->discover_timeouts[try_]);
}

void Dhcp4Child::Request() {
  phase_ = Phase::kRequesting;
  state_ = Dhcp4Requesting;
  const auto reply = ParseReply(chosen_->Message(), identity_);
  if (Send(kDhcp4Request, Dhcp4SendRequest, reply->message.your_address, chosen_server_))
    ArmDeadline(configuration_->request_timeouts[request_try_]);
}

void Dhcp4Child::NextTry() {
  candidate_.reset();
  if (++try_ >= configuration_->discover_timeouts.size()) return Finish(refusal_);
  Discover();
}

EFI_STATUS Dhcp4Child::Call(EFI_DHCP4_EVENT event, EFI_DHCP4_PACKET* packet, EFI_DHCP4_PACKET** replacement) {
  const EFI_DHCP4_CALLBACK callback = configuration_->data.Dhcp4Callback;
  if (callback == nullptr) return EFI_SUCCESS;
  return callback(Interface(), configuration_->data.CallbackContext, state_, event, packet, replacement);
}

// A failed transmit uses up the try, as silence would.
Result<bool> Dhcp4Child::Send(Dhcp4MessageType type, EFI_DHCP4_EVENT event, uint32_t requested, uint32_t server) {
  auto packet = BuildClientMessage(identity_, {.type = type, .requested_address = requested, .server = server},
                                   configuration_->options.View());
  if (!packet) {
    ArmDeadline(configuration_->request_timeouts.front());
    return true;
  }
  EFI_DHCP4_PACKET* replacement = nullptr;
  const EFI_STATUS status = Call(event, packet->Get(), &replacement);
  if (finished_) return false;
  if (EFI_ERROR(status)) {
    Finish(EFI_ABORTED);
    return false;
  }
  if (replacement != nullptr && replacement != packet->Get()) {
    if (auto copy = OwnedPacket::CopyOf(*replacement)) packet = std::move(copy);
  }
  EFI_UDP4_PROTOCOL& udp = service_.Base();
  if (outgoing_ && transmit_.Status == EFI_NOT_READY) Ignore(udp.Cancel(&udp, &transmit_));
  outgoing_ = std::move(*packet);
  const Bytes message = outgoing_->Message();
  session_ = {.SourceAddress = {},
              .SourcePort = 0,
              .DestinationAddress = Ipv4ToNetwork(kIpv4Broadcast),
              .DestinationPort = kServerPort};
  transmit_data_ = {.UdpSessionData = &session_,
                    .GatewayAddress = nullptr,
                    .DataLength = static_cast<uint32_t>(message.size()),
                    .FragmentCount = 1,
                    .FragmentTable = {{static_cast<uint32_t>(message.size()), const_cast<uint8_t*>(message.data())}}};
  transmit_ = {.Event = sent_.Get(), .Status = EFI_NOT_READY, .Packet = {.TxData = &transmit_data_}};
  if (EFI_ERROR(udp.Transmit(&udp, &transmit_))) transmit_.Status = EFI_ABORTED;
  return true;
}

void Dhcp4Child::ArmDeadline(uint32_t seconds) {
  Ignore(deadline_.Check());
  Ignore(deadline_.SetTimer(TimerRelative, Seconds(seconds)));
}

void Dhcp4Child::Finish(EFI_STATUS status) {
  ClosePort();
  ticks_.Close();
  deadline_.Close();
  candidate_.reset();
  chosen_.reset();
  phase_ = Phase::kIdle;
  finished_ = true;
  outcome_ = status;
  if (status == EFI_SUCCESS)
    state_ = Dhcp4Bound;
  else
    state_ = configuration_ && Ipv4ToHost(configuration_->data.ClientAddress) != 0 ? Dhcp4InitReboot : Dhcp4Init;
  if (const EFI_EVENT completion = std::exchange(completion_, nullptr)) Ignore(BootServices().SignalEvent(completion));
}

void Dhcp4Child::ForgetLease() {
  lease_ = {};
  reply_.reset();
}

}  // namespace lumvo::firmware_core::network::dhcp4
