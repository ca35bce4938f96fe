// ping: echo requests over IPv4 from an interface that has its link and an address, through a child of its own; with
// the hidden -_ip6, over IPv6.
#include "base/net/address.h"
#include "base/net/checksum.h"
#include "base/net/interface_info.h"
#include "base/net/media.h"
#include "base/services/protocol.h"
#include "base/text/parse.h"
#include "shell/commands/network/commands.h"
#include "shell/commands/network/echo.h"
#include "shell/commands/network/echo6.h"
#include "shell/lib/numbers.h"
#include "uefi/protocol/ip4.h"
#include "uefi/protocol/service_binding.h"

namespace lumvo::shell::commands::network {
namespace {

using enum CommandFlagKind;

// Sends echo requests and reports the replies, for IPv4 through a child made here and for IPv6
// through Ipv6EchoChild. The handler reads the parameters, chooses an interface, creates the child
// on it and hands both to RunSession, where a PingSession drives the child through the EchoChild
// interface. Replies come back through an event: OnPingReply reads the packet, returns it to the
// driver and passes the result to the session. The child must outlive the session, and Create must
// succeed before anything is sent.
constexpr CommandFlagEntry kFlags[] = {
    {u"-l", kValue}, {u"-n", kValue}, {u"-s", kValue}, {u"-_s", kValue}, {u"-_ip6"},
};

constexpr uint32_t kDefaultCount = 10, kMostCount = 10000;
constexpr uint32_t kDefaultSize = 16, kLeastSize = 16, kMostSize = 32768;
constexpr uint8_t kIcmpProtocol = 1;
constexpr uint8_t kEchoRequestType = 8, kEchoReplyType = 0;
constexpr uint8_t kTimeToLive = 128;

constexpr EchoRules kPingRules{
    .send_failed = kSendFailed,
    .timed_out = kEchoTimeout,
    .reply = kEchoReply,
    .summary = kEchoSummary,
    .round_trips = kEchoRoundTrips,
    .receive_failed = kReceiveFailed,
    .counts_lost_as_received = true,
    .stops_at_escape = false,
};

// Only the address pair that matches ipv6 is filled. A zero source leaves the choice of interface
// open. The texts are kept as typed, for the messages.
struct PingParameters {
  uint32_t count = kDefaultCount;
  uint32_t size = kDefaultSize;
  bool ipv6 = false;
  std::optional<TerminatedText> source_text;
  TerminatedText target_text;
  EFI_IPv4_ADDRESS source{};
  EFI_IPv4_ADDRESS target{};
  EFI_IPv6_ADDRESS source6{};
  EFI_IPv6_ADDRESS target6{};
};

// 169.254.1.0 to 169.254.254.255: the link-local block without its reserved first and last 256.
bool IsIpv4LinkLocal(const EFI_IPv4_ADDRESS& address) {
  constexpr uint8_t kFirst = 169, kSecond = 254;
  return address.Addr[0] == kFirst && address.Addr[1] == kSecond && address.Addr[2] >= 1 && address.Addr[2] <= 254;
}

bool IsZero(const EFI_IPv4_ADDRESS& address) { return Ipv4ToHost(address) == 0; }

// A flag that is absent gives the fallback, while a flag without its value is an error that names
// the flag. The flag must be a string literal, because it is passed on as terminated text.
Result<uint32_t> ReadNumber(const Invocation& call, Text flag, uint32_t fallback, uint32_t least, uint32_t most) {
  if (!call.HasFlag(flag)) return fallback;
  const auto text = call.GetFlagValue(flag);
  if (!text) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, TerminatedText(flag.data(), flag.size()));
  const size_t value = TextToUintn(*text);
  // The range is checked at full width, before the cast: 4294967297 would otherwise be cut to 1
  // and pass as a count.
  if (value < least || value > most) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, *text);
  return static_cast<uint32_t>(value);
}

// Into the address of the run's version.
Result<void> ReadAddress(const Invocation& call, TerminatedText text, bool ipv6, EFI_IPv4_ADDRESS& address,
                         EFI_IPv6_ADDRESS& address6) {
  if (ipv6) {
    const auto parsed = ParseIpv6AddressOnly(text);
    if (!parsed) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, text);
    address6 = *parsed;
    return {};
  }
  const auto parsed = ParseIpv4AddressText(text);
  if (!parsed) return call.Fail(EFI_INVALID_PARAMETER, kInvalidArgument, text);
  address = *parsed;
  return {};
}

Result<PingParameters> ReadParameters(const Invocation& call) {
  PingParameters parameters;
  // Read first, because it decides how both the source and the target are parsed.
  parameters.ipv6 = call.HasFlag(u"-_ip6");
  parameters.count = TRY(ReadNumber(call, u"-n", kDefaultCount, 1, kMostCount));
  parameters.size = TRY(ReadNumber(call, u"-l", kDefaultSize, kLeastSize, kMostSize));
  parameters.source_text = call.GetFlagValue(u"-s");
  // -_s counts only when -s gave no value.
  if (!parameters.source_text) parameters.source_text = call.GetFlagValue(u"-_s");
  if (parameters.source_text) {
    TRY(ReadAddress(call, *parameters.source_text, parameters.ipv6, parameters.source, parameters.source6));
  }
  if (call.Arguments().empty()) return call.TooFewArguments();
  if (call.Arguments().size() > 1) return call.TooManyArguments();
  parameters.target_text = call.Arguments().front();
  TRY(ReadAddress(call, parameters.target_text, parameters.ipv6, parameters.target, parameters.target6));
  return parameters;
}

// The driver keeps pointers to the token and its transmit data until the send completes or is
// cancelled, so they live in the request, which is boxed and keeps its address.
struct Ipv4PingRequest : PingRequest {
  EFI_STATUS TokenStatus() const override { return token.Status; }

  EFI_IP4_TRANSMIT_DATA transmit{};
  EFI_IP4_COMPLETION_TOKEN token{};
};

// A child of the IPv4 layer, configured for ICMP on the chosen interface, and removed with this.
class Ipv4EchoChild final : public EchoChild {
 public:
  Ipv4EchoChild(EFI_SERVICE_BINDING_PROTOCOL& binding, const EFI_IPv4_ADDRESS& target, uint32_t payload_size)
      : binding_(binding), target_(target), payload_size_(payload_size) {}
  ~Ipv4EchoChild() override;

  Result<void> Create();

  uint8_t RequestType() const override { return kEchoRequestType; }
  Result<Box<PingRequest>> MakeRequest(Buffer payload, Event event) override;
  EFI_STATUS Transmit(PingRequest& request) override;
  void Cancel(PingRequest& request) override;
  EFI_STATUS Receive() override;
  void Poll() override { Ignore(ip_->Poll(ip_)); }

 private:
  // The cast holds only for requests that MakeRequest of this class built, so no other kind may be
  // passed in.
  static Ipv4PingRequest& Of(PingRequest& request) { return static_cast<Ipv4PingRequest&>(request); }

  void OnPingReply();
  std::optional<EchoReply> ReadReply(const EFI_IP4_RECEIVE_DATA& received) const;

  EFI_SERVICE_BINDING_PROTOCOL& binding_;
  const EFI_IPv4_ADDRESS target_;
  const uint32_t payload_size_;
  EFI_HANDLE child_ = nullptr;
  EFI_IP4_PROTOCOL* ip_ = nullptr;
  Event receive_event_;
  // One token serves every receive, so a new one may start only after the last has completed.
  EFI_IP4_COMPLETION_TOKEN receive_token_{};
};

// Undoes Create in reverse, and each step checks what exists, so it also serves a Create that
// failed halfway. The receive is cancelled before its event is closed, since the driver still
// holds the token, and the child is destroyed last because the protocol lives on it.
Ipv4EchoChild::~Ipv4EchoChild() {
  if (ip_ != nullptr && receive_event_) Ignore(ip_->Cancel(ip_, &receive_token_));
  receive_event_.Close();
  if (ip_ != nullptr) Ignore(BootServices().CloseProtocol(child_, &EFI_IP4_PROTOCOL::kGuid, ImageHandle(), child_));
  if (child_ != nullptr) Ignore(binding_.DestroyChild(&binding_, child_));
}

// Each result is stored in its member as soon as it is there, so that the destructor can release
// it if a later step fails. The event is bound to this object, which must therefore stay at its
// address.
Result<void> Ipv4EchoChild::Create() {
  TRY(binding_.CreateChild(&binding_, &child_));
  void* ip = nullptr;
  TRY(BootServices().OpenProtocol(child_, &EFI_IP4_PROTOCOL::kGuid, &ip, ImageHandle(), child_,
                                  EFI_OPEN_PROTOCOL_GET_PROTOCOL));
  ip_ = static_cast<EFI_IP4_PROTOCOL*>(ip);
  // With UseDefaultAddress the child sends from the interface's own address. The source given by
  // the user is thus not set here; it takes effect through the interface that ChooseInterface
  // picks.
  constexpr EFI_IP4_CONFIG_DATA kConfiguration{
      .DefaultProtocol = kIcmpProtocol,
      .AcceptIcmpErrors = true,
      .UseDefaultAddress = true,
      .TimeToLive = kTimeToLive,
  };
  if (const EFI_STATUS status = ip_->Configure(ip_, &kConfiguration); EFI_ERROR(status)) {
    return Fail(status, kConfigureFailed, status);
  }
  receive_event_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&Ipv4EchoChild::OnPingReply>(*this)));
  receive_token_.Event = receive_event_.Get();
  return {};
}

Result<Box<PingRequest>> Ipv4EchoChild::MakeRequest(Buffer payload, Event event) {
  Box<Ipv4PingRequest> request = TRY(MakeBox<Ipv4PingRequest>());
  // The ICMP checksum sits at offset 2 and covers the whole payload. The field must still be zero
  // when the sum is taken, and the payload must not change afterwards.
  Store(payload, 2, ChecksumField(ChecksumBlock(payload)));
  request->payload = std::move(payload);
  request->event = std::move(event);
  // Filled after the payload has moved into the request, so that the size and the fragment pointer
  // describe the buffer that the request now owns.
  request->transmit = {
      .DestinationAddress = target_,
      .TotalDataLength = static_cast<uint32_t>(request->payload.size()),
      .FragmentCount = 1,
      .FragmentTable = {{static_cast<uint32_t>(request->payload.size()), request->payload.data()}},
  };
  // The status starts as EFI_ABORTED, so TokenStatus does not report success before the driver has
  // written a result.
  request->token = {.Event = request->event.Get(), .Status = EFI_ABORTED, .Packet = {.TxData = &request->transmit}};
  return Box<PingRequest>(std::move(request));
}

EFI_STATUS Ipv4EchoChild::Transmit(PingRequest& request) { return ip_->Transmit(ip_, &Of(request).token); }

void Ipv4EchoChild::Cancel(PingRequest& request) { Ignore(ip_->Cancel(ip_, &Of(request).token)); }

// The token is reset before each use. Without this, a completion that brings no data could be
// taken for the previous packet, whose buffer has already gone back to the driver.
EFI_STATUS Ipv4EchoChild::Receive() {
  receive_token_.Status = EFI_ABORTED;
  receive_token_.Packet.RxData = nullptr;
  return ip_->Receive(ip_, &receive_token_);
}

void Ipv4EchoChild::OnPingReply() {
  // A cancelled token, one that failed without data, or one that arrives after the session has gone.
  EFI_IP4_RECEIVE_DATA* received = receive_token_.Packet.RxData;
  if (receive_token_.Status == EFI_ABORTED || received == nullptr || session_ == nullptr) return;
  const std::optional<EchoReply> reply = ReadReply(*received);
  // The signal gives the packet buffer back to the driver, so nothing may read it from here on.
  // The reply was copied out by value before this.
  Ignore(BootServices().SignalEvent(received->RecycleSignal));
  // A packet that is not a matching reply is passed on as an empty value, so the session still
  // learns that the receive has completed.
  session_->OnReceived(reply);
}

// The length is checked before anything is read, and the echo header is gathered from as many fragments as hold it.
std::optional<EchoReply> Ipv4EchoChild::ReadReply(const EFI_IP4_RECEIVE_DATA& received) const {
  // An echo reply returns the data it was sent, so its length must equal that of the request. With
  // -l 64, a packet of 48 bytes is dismissed here.
  if (received.DataLength != payload_size_ || received.Header == nullptr) return std::nullopt;
  // Hosts answer a multicast request from their own addresses, so the sender is compared with the
  // target only when the target is not multicast.
  if (!IsIpv4Multicast(Ipv4ToHost(target_)) && !BytesEqual(BytesOf(received.Header->SourceAddress), BytesOf(target_))) {
    return std::nullopt;
  }
  const auto header = GatherEchoHeader(std::span(received.FragmentTable, received.FragmentCount));
  if (!header || header->type != kEchoReplyType || header->code != 0) return std::nullopt;
  // IPv4 replies do not say how many hops they came.
  return EchoReply{received.DataLength, header->sequence, header->stamp, 0};
}

struct ChosenInterface {
  EFI_HANDLE handle;
  EFI_SERVICE_BINDING_PROTOCOL* binding;
};

// Whether the interface can send for the source: one that has it, or, for none, one with an address of its own.
Result<bool> Suits(EFI_HANDLE handle, const PingParameters& parameters) {
  auto* settings = TRY(ProtocolOn<EFI_IP4_CONFIG2_PROTOCOL>(handle));
  const auto info = Ip4InterfaceInfo::Read(*settings);
  // An interface that is not running is passed over and the search goes on. Another error here is
  // reported and ends the search.
  if (!info && info.error() == EFI_NOT_STARTED) return false;
  if (!info) return Fail(info.error(), kGetDataFailed, info.error());
  const EFI_IPv4_ADDRESS& station = (*info)->StationAddress;
  if (!IsZero(parameters.source)) return BytesEqual(BytesOf(station), BytesOf(parameters.source));
  return !IsZero(station) && !IsIpv4LinkLocal(station);
}

Result<ChosenInterface> ChooseInterface(const PingParameters& parameters) {
  const auto handles = HandlesWith(EFI_IP4_PROTOCOL::kServiceBindingGuid);
  if (!handles || handles->empty()) return EFI_ABORTED;
  const bool any_source = IsZero(parameters.source);
  // Link-local addresses may repeat on different links, so the target alone does not tell which
  // interface leads to it.
  if (any_source && IsIpv4LinkLocal(parameters.target)) return Fail(EFI_INVALID_PARAMETER, kRequireSource);
  for (const EFI_HANDLE handle : *handles) {
    // The link is checked only when no source is named, as a named source already settles the
    // interface. If the media state cannot be read, the link is taken as present.
    if (any_source && !QueryMediaState(handle).value_or(kMediaPresent).IsPresent()) continue;
    auto* binding =
        static_cast<EFI_SERVICE_BINDING_PROTOCOL*>(TRY(ProtocolOn(handle, EFI_IP4_PROTOCOL::kServiceBindingGuid)));
    if (TRY(Suits(handle, parameters))) return ChosenInterface{handle, binding};
  }
  return Fail(EFI_NOT_FOUND, kNoConfiguredInterfaces, u"ping");
}

// EFI_NOT_READY does not end the run, and neither does a status that is not an error. The other
// statuses are reported and become EFI_ACCESS_DENIED.
Result<void> ReportFirstSend(const PingParameters& parameters, EFI_STATUS status) {
  if (!EFI_ERROR(status) || status == EFI_NOT_READY) return {};
  if (status == EFI_NOT_FOUND) return Fail(EFI_ACCESS_DENIED, kNoMulticastSources, parameters.target_text);
  if (status == EFI_NO_MAPPING) {
    // Stands in the message for a source that was not given.
    const TerminatedText no_source = parameters.ipv6 ? u"::" : u"0.0.0.0";
    return Fail(EFI_ACCESS_DENIED, kNoRoute, parameters.target_text, parameters.source_text.value_or(no_source));
  }
  return Fail(EFI_ACCESS_DENIED, kNetworkFunctionFailed, u"ping", status);
}

// Receiving starts before the first request, so that an early reply finds a token waiting, and the
// ticks are calibrated before they are started. The first send is judged by itself: a missing
// route or source ends the run before the repeated sending begins.
Result<void> RunSession(const PingParameters& parameters, EchoChild& child) {
  Print(kPingStart, parameters.target_text, parameters.size);
  PingSession session(kPingRules, child, {parameters.count, parameters.size, parameters.target_text});
  if (!session.StartReceiving() || !session.CalibrateTicks() || !session.StartTicks()) return EFI_ACCESS_DENIED;
  const EFI_STATUS first = session.SendFirst();
  TRY(ReportFirstSend(parameters, first));
  if (!session.StartSending()) return EFI_ACCESS_DENIED;
  session.PollUntilDone();
  session.PrintStatistics();
  return {};
}

Result<void> PingIpv6(const PingParameters& parameters) {
  if (IsIpv6AddressZero(parameters.source6) && IsIpv6AddressLinkLocal(parameters.target6)) {
    return Fail(EFI_ACCESS_DENIED, kRequireSource);
  }
  const auto chosen =
      ChooseIpv6Interface(parameters.source6, {.skips_not_started = true, .get_data_failed = kGetDataFailed});
  // There are two levels: the outer value is missing when the search itself failed, the inner one
  // when it ran but no interface suited.
  if (!chosen) return EFI_ACCESS_DENIED;
  if (!*chosen) return Fail(EFI_ACCESS_DENIED, kNoConfiguredInterfaces, u"ping");
  Ipv6EchoChild child(**chosen, parameters.target6, parameters.size);
  if (!child.Create(kConfigureFailed)) return EFI_ACCESS_DENIED;
  return RunSession(parameters, child);
}

// Once the parameters are read, failures to choose an interface or to set up the child all end as
// EFI_ACCESS_DENIED, whatever their own status. Parameters and child are locals here so that they
// last for the whole session.
Result<void> PingCommandHandler(const Invocation& call) {
  const PingParameters parameters = TRY(ReadParameters(call));
  if (parameters.ipv6) return PingIpv6(parameters);
  const auto chosen = ChooseInterface(parameters);
  if (!chosen) return EFI_ACCESS_DENIED;
  Ipv4EchoChild child(*chosen->binding, parameters.target, parameters.size);
  if (!child.Create()) return EFI_ACCESS_DENIED;
  return RunSession(parameters, child);
}

}  // namespace

constinit const Command kPingCommand{u"ping", PingCommandHandler, kPingManual, kFlags};

}  // namespace lumvo::shell::commands::network
