// One DHCPv6 child: its configuration, the exchanges that take a lease (solicit, advertisements, the caller's choice,
// request, reply), decline leased addresses or ask for information alone, and the lease that it keeps.
//
// Soliciting collects advertisements that lease an address until the first wait ends, and takes the most preferred;
// one of preference 255 is taken at once, and after the first wait the first that comes. When the caller lets an
// advertisement wait, collecting goes on until the wait in progress ends. A failed or refused request goes back to
// soliciting, whose limits carry on, so that a server that never leases cannot hold the client for ever.
#include "base/containers/scope_exit.h"
#include "base/memory/byte_writer.h"
#include "base/net/address.h"
#include "base/net/layer_utilities.h"
#include "base/services/task_priority.h"
#include "firmware_core/devices/random/random.h"
#include "firmware_core/network/dhcp6/dhcp6.h"
#include "firmware_core/network/dhcp6/service.h"
#include "uefi/protocol/ip6_config.h"

namespace lumvo::firmware_core::network::dhcp6 {
namespace {

constexpr EFI_IPv6_ADDRESS kAllServersAndRelays = {{0xFF, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 2}};
constexpr EFI_DHCP6_RETRANSMISSION kSolicitDefaults = {.Irt = 1, .Mrc = 0, .Mrt = 3600, .Mrd = 0};
constexpr EFI_DHCP6_RETRANSMISSION kRequestDefaults = {.Irt = 1, .Mrc = 10, .Mrt = 30, .Mrd = 0};
constexpr EFI_DHCP6_RETRANSMISSION kDeclineDefaults = {.Irt = 1, .Mrc = 4, .Mrt = 0, .Mrd = 0};
constexpr uint64_t kTick = Milliseconds(50);
constexpr uint64_t kBlockingStep = 1000;  // Microseconds.
constexpr uint8_t kHopLimit = 64;
constexpr uint64_t kElapsedLimit = 0xFFFF;  // Hundredths of a second; the field stays there.
constexpr size_t kLargestOptions = 65535 - 8 - kDhcp6HeaderSize - 256;

// What the client writes itself; a caller's option of these codes would contradict it.
bool IsClientsOwn(uint16_t code) {
  switch (code) {
    case kDhcp6OptionClientId:
    case kDhcp6OptionServerId:
    case kDhcp6OptionIaNa:
    case kDhcp6OptionIaTa:
    case kDhcp6OptionIaAddress:
    case kDhcp6OptionElapsedTime:
    case kDhcp6OptionRelayMessage:
    case kDhcp6OptionStatusCode:
    case kDhcp6OptionRapidCommit: return true;
    default: return false;
  }
}

size_t OptionSize(const EFI_DHCP6_PACKET_OPTION& option) { return kDhcp6OptionHeader + std::byteswap(option.OpLen); }

// The caller's options laid end to end, each whole.
Result<Buffer> CopyOptions(uint32_t count, EFI_DHCP6_PACKET_OPTION* const* list, bool own_codes_allowed) {
  if (count != 0 && list == nullptr) return EFI_INVALID_PARAMETER;
  BufferBuilder bytes;
  for (const EFI_DHCP6_PACKET_OPTION* option : std::span(list, count)) {
    if (option == nullptr || (!own_codes_allowed && IsClientsOwn(std::byteswap(option->OpCode))))
      return EFI_INVALID_PARAMETER;
    bytes.WriteBytes(BytesAt(option, OptionSize(*option)));
    if (bytes.Position() > kLargestOptions) return EFI_INVALID_PARAMETER;
  }
  return bytes.Finish();
}

bool IsValid(const EFI_DHCP6_RETRANSMISSION& parameters) {
  return parameters.Irt != 0 && (parameters.Mrt == 0 || parameters.Mrt >= parameters.Irt);
}

uint64_t Jitter(uint64_t base, bool only_longer) {
  const uint64_t tenth = base / 10;
  if (tenth == 0) return base;
  auto& generator = devices::random::CoreGenerator();
  if (only_longer) return base + 1 + generator.Below(tenth);
  return base - tenth + generator.Below(2 * tenth + 1);
}

EFI_STATUS ReleaseAndFail(void* first, void* second, EFI_STATUS status) {
  PoolRelease(first);
  PoolRelease(second);
  return status;
}

}  // namespace

std::optional<uint64_t> Retransmission::Next() {
  constexpr uint64_t kMilliseconds = 1000;
  const uint64_t longest = uint64_t{parameters_.Mrt} * kMilliseconds;
  const uint64_t duration = uint64_t{parameters_.Mrd} * kMilliseconds;
  if (parameters_.Mrc != 0 && sent_ >= parameters_.Mrc) return std::nullopt;
  if (sent_ != 0) elapsed_ += wait_;
  if (duration != 0 && elapsed_ >= duration) return std::nullopt;
  uint64_t wait =
      sent_ == 0 ? Jitter(uint64_t{parameters_.Irt} * kMilliseconds, first_wait_longer_) : wait_ + Jitter(wait_, false);
  if (longest != 0 && wait > longest) wait = Jitter(longest, false);
  if (duration != 0) wait = std::min(wait, duration - elapsed_);
  ++sent_;
  wait_ = wait;
  return wait;
}

Result<OwnedPacket> OwnedPacket::Of(Bytes message) {
  OwnedPacket packet;
  packet.buffer_ = TRY(Buffer::OfSize(kRecordHeader + message.size()));
  const auto length = static_cast<uint32_t>(message.size());
  ByteWriter writer(packet.buffer_);
  writer.Write(length).Write(length).WriteBytes(message);
  TRY(writer.Finish());
  return packet;
}

Result<Bytes> MessageOf(const EFI_DHCP6_PACKET& packet) {
  if (packet.Length < kDhcp6HeaderSize || packet.Length > packet.Size) return EFI_INVALID_PARAMETER;
  return BytesAt(&packet.Dhcp6, packet.Length);
}

Result<OwnedPacket> OwnedPacket::CopyOf(const EFI_DHCP6_PACKET& packet) { return Of(TRY(MessageOf(packet))); }

Dhcp6Child::Dhcp6Child(Dhcp6Service& service)
    : Implements({Method<&Dhcp6Child::GetModeData>, Method<&Dhcp6Child::Configure>, Method<&Dhcp6Child::Start>,
                  Method<&Dhcp6Child::InfoRequest>, kUnsupported, Method<&Dhcp6Child::Decline>, kUnsupported,
                  Method<&Dhcp6Child::Stop>, Method<&Dhcp6Child::Parse>}),
      service_(service) {}

Dhcp6Child::~Dhcp6Child() {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!finished_) Finish(EFI_ABORTED);
  ClosePort();
}

Result<void> Dhcp6Child::InstallOn(EFI_HANDLE& handle) {
  return handle_.Install(handle, Interface(), service_.BaseHandle(), service_.Agent());
}

Result<void> Dhcp6Child::Uninstall() { return handle_.Uninstall(service_.BaseHandle(), service_.Agent()); }

Bytes Dhcp6Child::ClientId() const { return duid_; }

uint32_t Dhcp6Child::FreshTransactionId() const {
  return static_cast<uint32_t>(devices::random::CoreGenerator().Next()) & 0xFFFFFF;
}

// The records are the caller's to free: the IA holds its reply packet behind its addresses, so that freeing the IA
// frees both.
Result<void> Dhcp6Child::GetModeData(EFI_DHCP6_MODE_DATA* mode, EFI_DHCP6_CONFIG_DATA* configuration) {
  if (mode == nullptr && configuration == nullptr) return EFI_INVALID_PARAMETER;
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configuration_) return EFI_ACCESS_DENIED;
  if (duid_.empty()) {
    EFI_SIMPLE_NETWORK_MODE network{};
    Ignore(service_.Base().GetModeData(&service_.Base(), nullptr, nullptr, nullptr, &network));
    duid_ = TRY(LinkLayerDuid(BytesAt(network.CurrentAddress.Addr, std::min<size_t>(network.HwAddressSize, 32))));
  }
  if (mode != nullptr) {
    const size_t duid_size = offsetof(EFI_DHCP6_DUID, Duid) + std::max<size_t>(duid_.size(), 1);
    auto* client = static_cast<EFI_DHCP6_DUID*>(PoolAllocZeroed(duid_size));
    const size_t addresses = std::max<size_t>(addresses_.size(), 1);
    const size_t ia_size = offsetof(EFI_DHCP6_IA, IaAddress) + addresses * sizeof(EFI_DHCP6_IA_ADDRESS);
    const size_t packet_offset = (ia_size + 7) & ~size_t{7};
    const Bytes packet = reply_ ? reply_->Whole() : Bytes();
    auto* ia = static_cast<EFI_DHCP6_IA*>(PoolAllocZeroed(packet_offset + packet.size()));
    if (client == nullptr || ia == nullptr) return ReleaseAndFail(client, ia, EFI_OUT_OF_RESOURCES);
    client->Length = static_cast<uint16_t>(duid_.size());
    MemoryMove(MutableBytes(client->Duid, duid_.size()), duid_);
    ia->Descriptor = configuration_->data.IaDescriptor;
    ia->State = state_;
    ia->IaAddressCount = static_cast<uint32_t>(addresses_.size());
    for (size_t index = 0; index < addresses_.size(); ++index) {
      ia->IaAddress[index] = {.IpAddress = addresses_[index].address,
                              .PreferredLifetime = addresses_[index].preferred_lifetime,
                              .ValidLifetime = addresses_[index].valid_lifetime};
    }
    if (!packet.empty()) {
      auto* copy = reinterpret_cast<uint8_t*>(ia) + packet_offset;
      MemoryMove(MutableBytes(copy, packet.size()), packet);
      ia->ReplyPacket = reinterpret_cast<EFI_DHCP6_PACKET*>(copy);
    }
    *mode = {.ClientId = client, .Ia = ia};
  }
  if (configuration != nullptr) {
    const OwnedConfiguration& own = *configuration_;
    *configuration = own.data;
    configuration->OptionList = nullptr;
    configuration->SolicitRetransmission = nullptr;
    auto* retransmission = static_cast<EFI_DHCP6_RETRANSMISSION*>(PoolAllocCopy(BytesOf(own.solicit)));
    auto* list = own.options.empty() ? nullptr
                                     : static_cast<EFI_DHCP6_PACKET_OPTION**>(
                                           PoolAllocZeroed(own.options.size() * sizeof(EFI_DHCP6_PACKET_OPTION*)));
    bool complete = retransmission != nullptr && (own.options.empty() || list != nullptr);
    for (size_t index = 0; complete && index < own.options.size(); ++index) {
      list[index] = static_cast<EFI_DHCP6_PACKET_OPTION*>(
          PoolAllocCopy(BytesAt(own.options[index], OptionSize(*own.options[index]))));
      complete = list[index] != nullptr;
    }
    if (!complete) {
      for (size_t index = 0; list != nullptr && index < own.options.size(); ++index) PoolRelease(list[index]);
      if (mode != nullptr) {
        PoolRelease(mode->ClientId);
        PoolRelease(mode->Ia);
        *mode = {};
      }
      return ReleaseAndFail(list, retransmission, EFI_OUT_OF_RESOURCES);
    }
    configuration->OptionList = list;
    configuration->SolicitRetransmission = retransmission;
  }
  return {};
}

Result<void> Dhcp6Child::Configure(const EFI_DHCP6_CONFIG_DATA* requested) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (requested == nullptr) {
    if (!finished_) Finish(EFI_ABORTED);
    ClosePort();
    ForgetLease();
    configuration_.reset();
    duid_ = {};
    information_options_ = {};
    RunDeferredCalls();
    return {};
  }
  // An all-zero configuration of a settled child drops the callback, options and event and keeps the lease, as
  // network boot leaves a child once it has its address.
  const EFI_DHCP6_CONFIG_DATA zeros{};
  if (configuration_ && finished_ && std::ranges::equal(BytesOf(*requested), BytesOf(zeros))) {
    const EFI_DHCP6_IA_DESCRIPTOR kept = configuration_->data.IaDescriptor;
    configuration_.emplace();
    configuration_->data = {.IaDescriptor = kept, .SolicitRetransmission = &configuration_->solicit};
    configuration_->solicit = kSolicitDefaults;
    return {};
  }
  if (configuration_) return EFI_ACCESS_DENIED;
  if (requested->IaDescriptor.Type == Dhcp6OptIata) return EFI_UNSUPPORTED;
  if (requested->IaDescriptor.Type != Dhcp6OptIana) return EFI_INVALID_PARAMETER;
  if (requested->SolicitRetransmission != nullptr && !IsValid(*requested->SolicitRetransmission))
    return EFI_INVALID_PARAMETER;
  OwnedConfiguration copy;
  copy.data = *requested;
  copy.option_bytes = TRY(CopyOptions(requested->OptionCount, requested->OptionList, false));
  for (size_t offset = 0; offset < copy.option_bytes.size();) {
    auto* option = reinterpret_cast<EFI_DHCP6_PACKET_OPTION*>(copy.option_bytes.data() + offset);
    TRY(copy.options.Append(option));
    offset += OptionSize(*option);
  }
  copy.solicit = requested->SolicitRetransmission != nullptr ? *requested->SolicitRetransmission : kSolicitDefaults;
  copy.data.OptionCount = static_cast<uint32_t>(copy.options.size());
  copy.data.OptionList = copy.options.empty() ? nullptr : copy.options.data();
  copy.data.SolicitRetransmission = &copy.solicit;
  configuration_ = std::move(copy);
  configuration_->data.OptionList = configuration_->options.empty() ? nullptr : configuration_->options.data();
  configuration_->data.SolicitRetransmission = &configuration_->solicit;
  ForgetLease();
  return {};
}

Result<void> Dhcp6Child::Start() {
  {
    const RaisedTpl raised(TPL_CALLBACK);
    if (!configuration_) return EFI_ACCESS_DENIED;
    if (!finished_) return EFI_ALREADY_STARTED;
    if (state_ != Dhcp6Init) return EFI_ALREADY_STARTED;
    TRY(OpenPort());
    completion_ = configuration_->data.IaInfoEvent;
    solicit_ = Retransmission(configuration_->solicit, true);
    Solicit();
  }
  return Run(configuration_->data.IaInfoEvent != nullptr);
}

Result<void> Dhcp6Child::InfoRequest(BOOLEAN send_client_id, EFI_DHCP6_PACKET_OPTION* option_request,
                                     uint32_t option_count, EFI_DHCP6_PACKET_OPTION** option_list,
                                     EFI_DHCP6_RETRANSMISSION* retransmission, EFI_EVENT timeout_event,
                                     EFI_DHCP6_INFO_CALLBACK reply_callback, void* context) {
  if (option_request == nullptr || retransmission == nullptr || reply_callback == nullptr ||
      std::byteswap(option_request->OpCode) != kDhcp6OptionRequest || !IsValid(*retransmission))
    return EFI_INVALID_PARAMETER;
  {
    const RaisedTpl raised(TPL_CALLBACK);
    if (!finished_) return EFI_ALREADY_STARTED;
    EFI_DHCP6_PACKET_OPTION* const request[] = {option_request};
    BufferBuilder options;
    options.WriteBytes(TRY(CopyOptions(1, request, true)));
    options.WriteBytes(TRY(CopyOptions(option_count, option_list, false)));
    information_options_ = TRY(options.Finish());
    TRY(OpenPort());
    send_client_id_ = send_client_id != 0;
    information_callback_ = reply_callback;
    information_context_ = context;
    phase_ = Phase::kInformation;
    transaction_id_ = FreshTransactionId();
    retransmission_ = Retransmission(*retransmission);
    completion_ = timeout_event;
    finished_ = false;
    Transmit();
  }
  return Run(timeout_event != nullptr);
}

Result<void> Dhcp6Child::Decline(uint32_t address_count, const EFI_IPv6_ADDRESS* addresses) {
  if (address_count == 0 || addresses == nullptr) return EFI_INVALID_PARAMETER;
  {
    const RaisedTpl raised(TPL_CALLBACK);
    if (!configuration_ || state_ != Dhcp6Bound || !finished_) return EFI_ACCESS_DENIED;
    Vector<Dhcp6IaAddress> declined;
    for (const EFI_IPv6_ADDRESS& address : std::span(addresses, address_count)) {
      const Dhcp6IaAddress* held = addresses_.FindIf(
          [&](const Dhcp6IaAddress& each) { return std::ranges::equal(each.address.Addr, address.Addr); });
      if (held == nullptr) return EFI_NOT_FOUND;
      TRY(declined.Append(*held));
    }
    TRY(OpenPort());
    declined_ = std::move(declined);
    phase_ = Phase::kDeclining;
    state_ = Dhcp6Declining;
    transaction_id_ = FreshTransactionId();
    retransmission_ = Retransmission(kDeclineDefaults);
    completion_ = configuration_->data.IaInfoEvent;
    finished_ = false;
    Transmit();
  }
  return Run(configuration_->data.IaInfoEvent != nullptr);
}

// Sends nothing: the lease is only forgotten.
Result<void> Dhcp6Child::Stop() {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!finished_) Finish(EFI_ABORTED);
  ClosePort();
  ForgetLease();
  RunDeferredCalls();
  return {};
}

// The options lie within the packet's length, each whole; the table points into the caller's packet.
Result<void> Dhcp6Child::Parse(const EFI_DHCP6_PACKET* packet, uint32_t* option_count,
                               EFI_DHCP6_PACKET_OPTION** options) {
  if (packet == nullptr || option_count == nullptr || (*option_count != 0 && options == nullptr))
    return EFI_INVALID_PARAMETER;
  const Bytes message = TRY(MessageOf(*packet));
  const Vector<Dhcp6Option> found = TRY(ParseDhcp6Options(message.subspan(kDhcp6HeaderSize)));
  if (found.size() > *option_count) {
    *option_count = static_cast<uint32_t>(found.size());
    return EFI_BUFFER_TOO_SMALL;
  }
  for (size_t index = 0; index < found.size(); ++index) {
    const uint8_t* start = found[index].data.data() - kDhcp6OptionHeader;
    options[index] = reinterpret_cast<EFI_DHCP6_PACKET_OPTION*>(const_cast<uint8_t*>(start));
  }
  *option_count = static_cast<uint32_t>(found.size());
  return {};
}

// The link-local address is the one that the interface's settings list once duplicate address detection passed it.
Result<void> Dhcp6Child::OpenPort() {
  if (udp_) return {};
  EFI_UDP6_PROTOCOL& base = service_.Base();
  EFI_IP6_MODE_DATA ip{};
  EFI_SIMPLE_NETWORK_MODE network{};
  const EFI_STATUS status = base.GetModeData(&base, nullptr, &ip, nullptr, &network);
  if (EFI_ERROR(status) && status != EFI_NOT_STARTED) return status;
  std::optional<EFI_IPv6_ADDRESS> link_local;
  for (const EFI_IP6_ADDRESS_INFO& info : std::span(ip.AddressList, ip.AddressList ? ip.AddressCount : 0)) {
    if (IsIpv6AddressLinkLocal(info.Address) && !link_local) link_local = info.Address;
  }
  ReleaseIp6ModeLists(ip);
  if (!link_local) return EFI_NO_MAPPING;
  if (network.MediaPresentSupported != 0 && network.MediaPresent == 0) return EFI_NO_MEDIA;
  if (duid_.empty())
    duid_ = TRY(LinkLayerDuid(BytesAt(network.CurrentAddress.Addr, std::min<size_t>(network.HwAddressSize, 32))));

  auto udp = TRY(service_binding::LowerChild<EFI_UDP6_PROTOCOL>::Create(service_.Controller(), service_.Agent()));
  const EFI_UDP6_CONFIG_DATA port{.AllowDuplicatePort = true,
                                  .HopLimit = kHopLimit,
                                  .StationAddress = *link_local,
                                  .StationPort = kDhcp6ClientPort};
  TRY(udp->Configure(udp.Get(), &port));
  received_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&Dhcp6Child::Advance>(*this)));
  sent_ = TRY(Event::Create());
  deadline_ = TRY(Event::Create(EVT_TIMER));
  ticks_ = TRY(Event::CreateTimer(TimerPeriodic, kTick, TPL_CALLBACK, Notify::Of<&Dhcp6Child::Advance>(*this)));
  udp_ = std::move(udp);
  receive_ = {.Event = received_.Get(), .Status = EFI_NOT_READY, .Packet = {}};
  PostReceive();
  return {};
}

void Dhcp6Child::ClosePort() {
  if (!udp_) return;
  if (outgoing_ && transmit_.Status == EFI_NOT_READY) Ignore(udp_->Cancel(udp_.Get(), &transmit_));
  Ignore(udp_->Configure(udp_.Get(), nullptr));
  udp_.Destroy();
  received_.Close();
  sent_.Close();
  ticks_.Close();
  deadline_.Close();
  outgoing_.reset();
}

void Dhcp6Child::PostReceive() {
  receive_.Status = EFI_NOT_READY;
  receive_.Packet.RxData = nullptr;
  if (EFI_ERROR(udp_->Receive(udp_.Get(), &receive_))) receive_.Status = EFI_ABORTED;
}

std::optional<Buffer> Dhcp6Child::TakeReceived() {
  if (!udp_ || receive_.Status == EFI_NOT_READY || receive_.Status == EFI_ABORTED) return std::nullopt;
  EFI_UDP6_RECEIVE_DATA* data = std::exchange(receive_.Packet.RxData, nullptr);
  std::optional<Buffer> bytes;
  if (receive_.Status == EFI_SUCCESS && data != nullptr && data->UdpSession.SourcePort == kDhcp6ServerPort) {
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

Result<void> Dhcp6Child::Run(bool signalled) {
  if (signalled) return {};
  // The exchange's own notifications run at TPL_CALLBACK, and so does each look taken here.
  while (!finished_) {
    if (CurrentTpl() < TPL_CALLBACK) {
      const RaisedTpl raised(TPL_CALLBACK);
      Advance();
    } else {
      Advance();
    }
    if (finished_ || !udp_) break;
    Ignore(udp_->Poll(udp_.Get()));
    Ignore(BootServices().Stall(kBlockingStep));
  }
  return outcome_;
}

void Dhcp6Child::Advance() {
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
    Take(*bytes);
  }
  if (!finished_ && deadline_.Check()) TimeOut();
}

void Dhcp6Child::Take(Bytes bytes) {
  const bool identified = phase_ != Phase::kInformation || send_client_id_;
  const uint32_t iaid = configuration_ ? configuration_->data.IaDescriptor.IaId : 0;
  const auto message = ParseDhcp6ServerMessage(bytes, transaction_id_, identified ? ClientId() : Bytes(), iaid);
  if (!message) return;
  switch (phase_) {
    case Phase::kSoliciting:
      if (message->type == kDhcp6Advertise) return TakeAdvertise(*message, bytes);
      if (configuration_->data.RapidCommit != 0 && message->rapid_commit) return TakeReply(*message, bytes);
      return;
    case Phase::kRequesting:
      if (message->type == kDhcp6Reply && std::ranges::equal(message->server_id, server_id_))
        TakeReply(*message, bytes);
      return;
    case Phase::kDeclining:
      if (message->type == kDhcp6Reply && std::ranges::equal(message->server_id, server_id_)) {
        // The server has the addresses back, whatever its status says: the client keeps the rest.
        DropDeclined();
        Finish(EFI_SUCCESS);
      }
      return;
    case Phase::kInformation:
      if (message->type == kDhcp6Reply) TakeInformation(*message, bytes);
      return;
    case Phase::kIdle: return;
  }
}

// Advertisements that lease nothing reach the callback, which may want what else they say, but are never taken.
void Dhcp6Child::TakeAdvertise(const Dhcp6ServerMessage& message, Bytes bytes) {
  auto packet = OwnedPacket::Of(bytes);
  if (!packet) return;
  EFI_STATUS status = EFI_SUCCESS;
  if (configuration_->data.Dhcp6Callback != nullptr) {
    status = Call(Dhcp6RcvdAdvertise, packet->Get(), nullptr);
    if (finished_ || phase_ != Phase::kSoliciting) return;
    if (status == EFI_ABORTED) return Finish(EFI_ABORTED);
    if (status != EFI_SUCCESS && status != EFI_NOT_READY) return;
  }
  if (!message.LeasesAddress() || message.status != kDhcp6Success) return;
  if (!candidate_ || message.preference > candidate_preference_) {
    candidate_ = std::move(*packet);
    candidate_preference_ = message.preference;
  }
  if (status == EFI_NOT_READY) {
    caller_waits_ = true;
    return;
  }
  if (!caller_waits_ && (message.preference == kDhcp6MostPreferred || !solicit_.InFirstWait())) SelectAdvertise();
}

// The caller's packet is the client's to free: the exchange goes on with a copy of it.
void Dhcp6Child::SelectAdvertise() {
  OwnedPacket advertise = std::move(*candidate_);
  candidate_.reset();
  caller_waits_ = false;
  if (configuration_->data.Dhcp6Callback != nullptr) {
    EFI_DHCP6_PACKET* replacement = nullptr;
    const EFI_STATUS status = Call(Dhcp6SelectAdvertise, advertise.Get(), &replacement);
    std::optional<OwnedPacket> copy;
    if (replacement != nullptr && replacement != advertise.Get()) {
      if (auto copied = OwnedPacket::CopyOf(*replacement)) copy = std::move(*copied);
      PoolRelease(replacement);
    }
    if (finished_ || phase_ != Phase::kSoliciting) return;
    if (EFI_ERROR(status)) return Finish(EFI_ABORTED);
    if (copy) advertise = std::move(*copy);
  }
  const auto message =
      ParseDhcp6ServerMessage(advertise.Message(), transaction_id_, ClientId(), configuration_->data.IaDescriptor.IaId);
  if (!message || !message->LeasesAddress()) return;  // Soliciting goes on.
  auto server = Buffer::CopyOf(message->server_id);
  if (!server) return;
  server_id_ = std::move(*server);
  chosen_ = std::move(advertise);
  Request();
}

void Dhcp6Child::TakeReply(const Dhcp6ServerMessage& message, Bytes bytes) {
  auto packet = OwnedPacket::Of(bytes);
  if (!packet) return;
  if (configuration_->data.Dhcp6Callback != nullptr) {
    const EFI_STATUS status = Call(Dhcp6RcvdReply, packet->Get(), nullptr);
    if (finished_) return;
    if (EFI_ERROR(status)) return Finish(EFI_ABORTED);
  }
  if (message.status != kDhcp6Success || !message.LeasesAddress()) return Solicit();
  auto addresses = Vector<Dhcp6IaAddress>::CopyOf(message.ia->addresses.View());
  if (!addresses) return;
  addresses_ = std::move(*addresses);
  reply_ = std::move(*packet);
  if (server_id_.empty()) {
    if (auto server = Buffer::CopyOf(message.server_id)) server_id_ = std::move(*server);
  }
  Finish(EFI_SUCCESS);
}

void Dhcp6Child::TakeInformation(const Dhcp6ServerMessage& /*message*/, Bytes bytes) {
  auto packet = OwnedPacket::Of(bytes);
  if (!packet) return;
  const EFI_STATUS status = information_callback_(Interface(), information_context_, packet->Get());
  if (finished_) return;
  if (status == EFI_SUCCESS) Finish(EFI_SUCCESS);
}

void Dhcp6Child::TimeOut() {
  if (phase_ == Phase::kSoliciting && candidate_) return SelectAdvertise();
  Transmit();
}

void Dhcp6Child::Solicit() {
  phase_ = Phase::kSoliciting;
  state_ = Dhcp6Selecting;
  candidate_.reset();
  caller_waits_ = false;
  chosen_.reset();
  server_id_.Clear();
  transaction_id_ = FreshTransactionId();
  finished_ = false;
  Transmit();
}

void Dhcp6Child::Request() {
  phase_ = Phase::kRequesting;
  state_ = Dhcp6Requesting;
  transaction_id_ = FreshTransactionId();
  retransmission_ = Retransmission(kRequestDefaults);
  Transmit();
}

Result<Buffer> Dhcp6Child::BuildMessage() const {
  Dhcp6ClientMessage message{.transaction_id = transaction_id_, .client_id = ClientId()};
  const Retransmission& timing = phase_ == Phase::kSoliciting ? solicit_ : retransmission_;
  message.elapsed = static_cast<uint16_t>(std::min(timing.Elapsed() / 10, kElapsedLimit));
  Vector<Bytes> extra;
  const auto caller_options = [&]() -> Result<void> {
    for (const EFI_DHCP6_PACKET_OPTION* option : configuration_->options) {
      TRY(extra.Append(BytesAt(option, OptionSize(*option))));
    }
    return {};
  };
  Vector<Dhcp6IaAddress> offered;
  switch (phase_) {
    case Phase::kSoliciting:
      message.type = kDhcp6Solicit;
      message.iaid = configuration_->data.IaDescriptor.IaId;
      message.rapid_commit = configuration_->data.RapidCommit != 0;
      TRY(caller_options());
      break;
    case Phase::kRequesting: {
      message.type = kDhcp6Request;
      message.server_id = server_id_;
      message.iaid = configuration_->data.IaDescriptor.IaId;
      TRY(caller_options());
      // The advertised addresses are asked for by name.
      const auto ia = FindDhcp6Option(chosen_->Message().subspan(kDhcp6HeaderSize), kDhcp6OptionIaNa);
      if (ia && *ia) {
        if (auto parsed = ParseDhcp6IaNa((*ia)->data)) offered = std::move(parsed->addresses);
      }
      message.addresses = offered.View();
      break;
    }
    case Phase::kDeclining:
      message.type = kDhcp6Decline;
      message.server_id = server_id_;
      message.iaid = configuration_->data.IaDescriptor.IaId;
      message.addresses = declined_.View();
      break;
    case Phase::kInformation:
      message.type = kDhcp6InformationRequest;
      if (!send_client_id_) message.client_id = {};
      TRY(extra.Append(Bytes(information_options_)));
      break;
    case Phase::kIdle: return EFI_NOT_READY;
  }
  message.extra_options = extra.View();
  return BuildDhcp6ClientMessage(message);
}

// Ends the exchange when its limits are reached: a request or a decline that nobody answers gives up, a silent
// request goes back to soliciting.
void Dhcp6Child::Transmit() {
  Retransmission& timing = phase_ == Phase::kSoliciting ? solicit_ : retransmission_;
  const std::optional<uint64_t> wait = timing.Next();
  if (!wait) {
    if (phase_ == Phase::kRequesting) return Solicit();
    // The addresses are given up even when the server does not hear of it.
    if (phase_ == Phase::kDeclining) {
      DropDeclined();
      return Finish(EFI_SUCCESS);
    }
    return Finish(EFI_TIMEOUT);
  }
  Ignore(deadline_.Check());
  Ignore(deadline_.SetTimer(TimerRelative, Milliseconds(*wait)));
  auto bytes = BuildMessage();
  if (!bytes) return;  // Sent at the next wait's end, if memory allows then.
  auto packet = OwnedPacket::Of(*bytes);
  if (!packet) return;
  if (phase_ != Phase::kInformation && configuration_->data.Dhcp6Callback != nullptr) {
    const EFI_DHCP6_EVENT event = phase_ == Phase::kSoliciting   ? Dhcp6SendSolicit
                                  : phase_ == Phase::kRequesting ? Dhcp6SendRequest
                                                                 : Dhcp6SendDecline;
    EFI_DHCP6_PACKET* replacement = nullptr;
    const EFI_STATUS status = Call(event, packet->Get(), &replacement);
    if (replacement != nullptr && replacement != packet->Get()) {
      if (auto copy = OwnedPacket::CopyOf(*replacement)) packet = std::move(copy);
      PoolRelease(replacement);
    }
    if (finished_) return;
    if (EFI_ERROR(status)) return Finish(EFI_ABORTED);
  }
  EFI_UDP6_PROTOCOL& udp = *udp_.Get();
  if (outgoing_ && transmit_.Status == EFI_NOT_READY) Ignore(udp.Cancel(&udp, &transmit_));
  outgoing_ = std::move(*packet);
  const Bytes message = outgoing_->Message();
  session_ = {.DestinationAddress = kAllServersAndRelays, .DestinationPort = kDhcp6ServerPort};
  transmit_data_ = {.UdpSessionData = &session_,
                    .DataLength = static_cast<uint32_t>(message.size()),
                    .FragmentCount = 1,
                    .FragmentTable = {{static_cast<uint32_t>(message.size()), const_cast<uint8_t*>(message.data())}}};
  transmit_ = {.Event = sent_.Get(), .Status = EFI_NOT_READY, .Packet = {.TxData = &transmit_data_}};
  if (EFI_ERROR(udp.Transmit(&udp, &transmit_))) transmit_.Status = EFI_ABORTED;
}

EFI_STATUS Dhcp6Child::Call(EFI_DHCP6_EVENT event, EFI_DHCP6_PACKET* packet, EFI_DHCP6_PACKET** replacement) {
  const EFI_DHCP6_CALLBACK callback = configuration_->data.Dhcp6Callback;
  if (callback == nullptr) return EFI_SUCCESS;
  return callback(Interface(), configuration_->data.CallbackContext, state_, event, packet, replacement);
}

void Dhcp6Child::Finish(EFI_STATUS status) {
  const Phase ended = std::exchange(phase_, Phase::kIdle);
  candidate_.reset();
  chosen_.reset();
  declined_ = {};
  finished_ = true;
  outcome_ = status;
  if (ended == Phase::kDeclining) {
    state_ = addresses_.empty() ? Dhcp6Init : Dhcp6Bound;
    if (addresses_.empty()) reply_.reset();
  } else if (ended != Phase::kInformation) {
    state_ = status == EFI_SUCCESS ? Dhcp6Bound : Dhcp6Init;
  }
  Ignore(deadline_.SetTimer(TimerCancel));
  // The port stays open while a lease is held, for a later decline.
  if (state_ != Dhcp6Bound) ClosePort();
  if (const EFI_EVENT completion = std::exchange(completion_, nullptr)) Ignore(BootServices().SignalEvent(completion));
}

void Dhcp6Child::DropDeclined() {
  addresses_.EraseIf([&](const Dhcp6IaAddress& held) {
    return declined_.FindIf([&](const Dhcp6IaAddress& gone) {
      return std::ranges::equal(gone.address.Addr, held.address.Addr);
    }) != nullptr;
  });
}

void Dhcp6Child::ForgetLease() {
  addresses_ = {};
  reply_.reset();
  server_id_ = {};
  state_ = Dhcp6Init;
}

Result<void> Install(EFI_HANDLE image) { return service_binding::InstallLayeredDriver<Dhcp6Service>(image); }

}  // namespace lumvo::firmware_core::network::dhcp6
