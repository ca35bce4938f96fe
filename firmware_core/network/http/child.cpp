// One HTTP child: its settings, its connection and the one message on it. Every entry and every completion of the
// layers below runs at TPL_CALLBACK, moves the message on as far as what has arrived allows, and signals the caller's
// token last, once the child's own records are in order; the deferred calls that the signal queued run after it.
#include <algorithm>

#include "base/containers/buffer.h"
#include "base/memory/byte_reader.h"
#include "base/net/address.h"
#include "base/net/layer_utilities.h"
#include "base/services/task_priority.h"
#include "base/text/parse.h"
#include "firmware_core/network/http/http.h"
#include "firmware_core/network/http/service.h"
#include "uefi/protocol/ip4_config2.h"

namespace lumvo::firmware_core::network::http {
namespace {

constexpr uint8_t kTimeToLive = 64;
constexpr uint8_t kUdp = 17;
// A window that keeps a fast link busy; the connection scales its window to offer it.
constexpr uint32_t kReceiveBufferSize = 1024 * 1024;
// What a head is read in: the head itself is bounded by kHeadLimit.
constexpr size_t kHeadReadSize = 4096;
constexpr uint32_t kLargestRead = UINT32_MAX;
constexpr uint32_t kMillisecondsInSecond = 1000;
// What bounds the handshake of a child configured without a time-out: the connection's own default for its opening.
constexpr uint64_t kDefaultHandshakeTimeOut = Seconds(75);

bool IsErrorCode(uint16_t code) {
  constexpr uint16_t kFirstError = 300;
  return code >= kFirstError;
}

bool EqualsNoCase(AsciiText first, AsciiText second) {
  return first.size() == second.size() && AsciiCompareNoCase(first, second) == 0;
}

// Whether any Connection field of the head lists the option.
bool ListsConnectionOption(const ResponseHead& head, AsciiText option) {
  for (const HeaderField& field : head.fields) {
    if (!EqualsNoCase(field.name, "Connection")) continue;
    AsciiText rest = field.value;
    while (!rest.empty()) {
      AsciiText each = TakeField(rest, ',');
      while (!each.empty() && (each.front() == ' ' || each.front() == '\t')) each.remove_prefix(1);
      while (!each.empty() && (each.back() == ' ' || each.back() == '\t')) each.remove_suffix(1);
      if (EqualsNoCase(each, option)) return true;
    }
  }
  return false;
}

// HTTP/1.1 keeps a connection unless told not to; HTTP/1.0 only when told to.
bool KeepsConnection(const ResponseHead& head, EFI_HTTP_VERSION asked) {
  if (ListsConnectionOption(head, "close")) return false;
  if (head.minor_version == 0 || asked == HttpVersion10) return ListsConnectionOption(head, "keep-alive");
  return true;
}

void FreeCallersFields(EFI_HTTP_HEADER* fields, size_t count) {
  if (fields == nullptr) return;
  for (const EFI_HTTP_HEADER& field : std::span(fields, count)) {
    PoolRelease(field.FieldName);
    PoolRelease(field.FieldValue);
  }
  PoolRelease(fields);
}

char* CallersText(AsciiText text) {
  auto* copy = static_cast<char*>(PoolAlloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  std::ranges::copy(text, copy);
  copy[text.size()] = 0;
  return copy;
}

// The fields in pool memory for the caller to free: the array, and each name and value in a block of its own.
Result<EFI_HTTP_HEADER*> CallersFields(const ResponseHead& head) {
  if (head.fields.empty()) return nullptr;
  auto* fields = static_cast<EFI_HTTP_HEADER*>(PoolAllocZeroed(head.fields.size() * sizeof(EFI_HTTP_HEADER)));
  if (fields == nullptr) return EFI_OUT_OF_RESOURCES;
  for (size_t index = 0; index < head.fields.size(); ++index) {
    fields[index] = {.FieldName = CallersText(head.fields[index].name),
                     .FieldValue = CallersText(head.fields[index].value)};
    if (fields[index].FieldName == nullptr || fields[index].FieldValue == nullptr) {
      FreeCallersFields(fields, index + 1);
      return EFI_OUT_OF_RESOURCES;
    }
  }
  return fields;
}

// A host name for the resolver, which takes UCS-2.
Result<Vector<CHAR16>> WideName(AsciiText host) {
  Vector<CHAR16> name = TRY(Vector<CHAR16>::OfSize(host.size() + 1));
  std::ranges::copy(host, name.begin());
  return name;
}

// The first address of a resolver's answer, whose lists are the asker's to free; an answer without one is a name not
// found.
template <class Answer, class Address>
EFI_STATUS TakeFirstAddress(EFI_STATUS status, Answer*& held, Address& address) {
  Answer* const answer = std::exchange(held, nullptr);
  if (answer == nullptr) return EFI_ERROR(status) ? status : EFI_NOT_FOUND;
  if (!EFI_ERROR(status)) {
    if (answer->IpCount == 0 || answer->IpList == nullptr) {
      status = EFI_NOT_FOUND;
    } else {
      address = answer->IpList[0];
    }
  }
  PoolRelease(answer->IpList);
  PoolRelease(answer);
  return status;
}

void Signal(EFI_HTTP_TOKEN& token, EFI_STATUS status) {
  token.Status = status;
  Ignore(BootServices().SignalEvent(token.Event));
}

}  // namespace

HttpChild::HttpChild(const HttpServiceOfChild& service)
    : Implements({Method<&HttpChild::GetModeData>, Method<&HttpChild::Configure>, Method<&HttpChild::Request>,
                  Method<&HttpChild::Cancel>, Method<&HttpChild::Response>, Method<&HttpChild::Poll>}),
      service_(service) {}

HttpChild::~HttpChild() { Reset(); }

Result<void> HttpChild::InstallOn(EFI_HANDLE& handle) {
  if (service_.base_is_tcp6) return handle6_.Install(handle, Interface(), service_.base, service_.agent);
  return handle_.Install(handle, Interface(), service_.base, service_.agent);
}

Result<void> HttpChild::Uninstall() {
  if (service_.base_is_tcp6) return handle6_.Uninstall(service_.base, service_.agent);
  return handle_.Uninstall(service_.base, service_.agent);
}

bool HttpChild::Holds(EFI_HANDLE lower_child) const {
  if (lower_child == nullptr) return false;
  return lower_child == tcp4_.Handle() || lower_child == tcp6_.Handle() || lower_child == dns4_.Handle() ||
         lower_child == dns6_.Handle();
}

template <class Call>
EFI_STATUS HttpChild::WithTcp(Call call) const {
  if (tcp6_) return call(tcp6_.Get());
  if (tcp4_) return call(tcp4_.Get());
  return EFI_NOT_STARTED;
}

// The access point is copied into the caller's record, which the configuration points to.
Result<void> HttpChild::GetModeData(EFI_HTTP_CONFIG_DATA* configuration) {
  if (configuration == nullptr || configuration->AccessPoint.IPv4Node == nullptr) return EFI_INVALID_PARAMETER;
  const RaisedTpl raised(TPL_CALLBACK);
  if (!settings_) return EFI_NOT_STARTED;
  configuration->HttpVersion = settings_->version;
  configuration->TimeOutMillisec = settings_->time_out;
  configuration->LocalAddressIsIPv6 = settings_->ipv6;
  if (settings_->ipv6) {
    *configuration->AccessPoint.IPv6Node = settings_->ipv6_point;
  } else {
    *configuration->AccessPoint.IPv4Node = settings_->ipv4;
  }
  return {};
}

Result<void> HttpChild::Configure(const EFI_HTTP_CONFIG_DATA* configuration) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (configuration == nullptr) {
    Reset();
    RunDeferredCalls();
    return {};
  }
  if (configuration->AccessPoint.IPv4Node == nullptr) return EFI_INVALID_PARAMETER;
  if (configuration->HttpVersion != HttpVersion10 && configuration->HttpVersion != HttpVersion11)
    return EFI_UNSUPPORTED;
  if (settings_) return EFI_ALREADY_STARTED;
  Settings settings{.version = configuration->HttpVersion,
                    .time_out = configuration->TimeOutMillisec,
                    .ipv6 = configuration->LocalAddressIsIPv6 != 0,
                    .ipv4 = {},
                    .ipv6_point = {}};
  if (settings.ipv6) {
    settings.ipv6_point = *configuration->AccessPoint.IPv6Node;
    if (IsIpv6Multicast(settings.ipv6_point.LocalAddress)) return EFI_INVALID_PARAMETER;
  } else {
    settings.ipv4 = *configuration->AccessPoint.IPv4Node;
    if (settings.ipv4.UseDefaultAddress == 0 &&
        !IsValidIp4Station(Ipv4ToHost(settings.ipv4.LocalAddress), Ipv4ToHost(settings.ipv4.LocalSubnet)))
      return EFI_INVALID_PARAMETER;
  }
  if (!resolved_) {
    resolved_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&HttpChild::TakeResolved>(*this)));
    connected_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&HttpChild::TakeConnected>(*this)));
    sent_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&HttpChild::TakeSent>(*this)));
    received_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&HttpChild::TakeReceived>(*this)));
    handshake_sent_ =
        TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&HttpChild::TakeHandshakeSent>(*this)));
    handshake_timer_ = TRY(Event::Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                                         Notify::Of<&HttpChild::TakeHandshakeTimeOut>(*this)));
  }
  if (receive_space_.empty()) receive_space_ = TRY(Buffer::ForOverwrite(kHeadReadSize));
  settings_ = settings;
  return {};
}

Result<void> HttpChild::Request(EFI_HTTP_TOKEN* token) {
  if (token == nullptr || token->Event == nullptr || token->Message == nullptr) return EFI_INVALID_PARAMETER;
  const EFI_HTTP_MESSAGE& message = *token->Message;
  // A request without its line would carry more of an earlier body, which only other methods have.
  if (message.Data.Request == nullptr || message.Data.Request->Url == nullptr) return EFI_INVALID_PARAMETER;
  if (message.HeaderCount != 0 && message.Headers == nullptr) return EFI_INVALID_PARAMETER;
  if (message.BodyLength != 0 && message.Body == nullptr) return EFI_INVALID_PARAMETER;
  const RaisedTpl raised(TPL_CALLBACK);
  if (!settings_) return EFI_NOT_STARTED;
  const EFI_HTTP_METHOD method = message.Data.Request->Method;
  if (method != HttpMethodGet && method != HttpMethodHead) return EFI_UNSUPPORTED;
  if (request_ != nullptr || response_ != nullptr) return EFI_ACCESS_DENIED;

  const Buffer url_text = TRY(NarrowUrl(message.Data.Request->Url));
  const RequestUrl url = TRY(ParseRequestUrl(AsAscii(url_text)));
  // Without TLS there is no https: the request never leaves, and is never sent in the clear instead.
  if (url.secure && !TlsAvailable()) return EFI_UNSUPPORTED;
  Buffer bytes =
      TRY(BuildRequestHead(method, url, settings_->version, std::span(message.Headers, message.HeaderCount)));
  TRY(bytes.AppendAll(BytesAt(message.Body, message.BodyLength)));

  // The connection carries this request only if nothing of the last message is left on it.
  const bool same_server = AsAscii(host_) == url.host && port_ == url.port && secure_ == url.secure;
  const bool message_done = message_ == Message::kNone || message_ == Message::kEnded;
  if (link_ != Link::kOpen || !same_server || !reusable_ || !message_done || !IsEstablished()) Disconnect();

  request_bytes_ = std::move(bytes);
  head_request_ = method == HttpMethodHead;
  message_ = Message::kHeadDue;
  body_end_ = {};
  token->Status = EFI_NOT_READY;
  request_ = token;
  const Result<void> started = link_ == Link::kOpen ? Send() : Open(url);
  if (!started) {
    request_ = nullptr;
    message_ = Message::kNone;
    Disconnect();
  }
  RunDeferredCalls();
  return started;
}

Result<void> HttpChild::Open(const RequestUrl& url) {
  host_ = TRY(Buffer::CopyOf(BytesAt(url.host.data(), url.host.size())));
  port_ = url.port;
  secure_ = url.secure;
  remote_ = {};
  if (settings_->ipv6) {
    if (const auto literal = ParseAsciiIpv6(url.host)) {
      remote_.v6 = *literal;
      return Connect();
    }
    // An IPv4 literal cannot be reached over IPv6.
    if (ParseAsciiIpv4(url.host)) return EFI_INVALID_PARAMETER;
  } else {
    if (url.bracketed) return EFI_INVALID_PARAMETER;
    if (const auto literal = ParseAsciiIpv4(url.host)) {
      remote_.v4 = *literal;
      return Connect();
    }
  }
  if (url.bracketed) return EFI_INVALID_PARAMETER;
  return Resolve(url.host);
}

// The interface's own name servers answer, through a resolver child that lives only as long as the question.
Result<void> HttpChild::Resolve(AsciiText host) {
  const Vector<CHAR16> name = TRY(WideName(host));
  link_ = Link::kResolving;
  if (settings_->ipv6) {
    dns6_ = TRY(service_binding::LowerChild<EFI_DNS6_PROTOCOL>::Create(service_.controller, service_.agent));
    const EFI_DNS6_CONFIG_DATA dns{.EnableDnsCache = true,
                                   .Protocol = kUdp,
                                   .StationIp = settings_->ipv6_point.LocalAddress,
                                   .LocalPort = 0,
                                   .DnsServerCount = 0,
                                   .DnsServerList = nullptr,
                                   .RetryCount = 0,
                                   .RetryInterval = 0};
    TRY(dns6_->Configure(dns6_.Get(), &dns));
    dns6_token_ = {
        .Event = resolved_.Get(), .Status = EFI_NOT_READY, .RetryCount = 0, .RetryInterval = 0, .RspData = {}};
    return dns6_->HostNameToIp(dns6_.Get(), name.data(), &dns6_token_);
  }
  dns4_ = TRY(service_binding::LowerChild<EFI_DNS4_PROTOCOL>::Create(service_.controller, service_.agent));
  const EFI_DNS4_CONFIG_DATA dns{.DnsServerListCount = 0,
                                 .DnsServerList = nullptr,
                                 .UseDefaultSetting = settings_->ipv4.UseDefaultAddress,
                                 .EnableDnsCache = true,
                                 .Protocol = kUdp,
                                 .StationIp = settings_->ipv4.LocalAddress,
                                 .SubnetMask = settings_->ipv4.LocalSubnet,
                                 .LocalPort = 0,
                                 .RetryCount = 0,
                                 .RetryInterval = 0};
  TRY(dns4_->Configure(dns4_.Get(), &dns));
  dns4_token_ = {.Event = resolved_.Get(), .Status = EFI_NOT_READY, .RetryCount = 0, .RetryInterval = 0, .RspData = {}};
  return dns4_->HostNameToIp(dns4_.Get(), name.data(), &dns4_token_);
}

void HttpChild::TakeResolved() {
  if (link_ != Link::kResolving) return;
  EFI_STATUS status = EFI_SUCCESS;
  if (dns6_) {
    status = TakeFirstAddress(dns6_token_.Status, dns6_token_.RspData.H2AData, remote_.v6);
    dns6_.Destroy();
  } else {
    status = TakeFirstAddress(dns4_token_.Status, dns4_token_.RspData.H2AData, remote_.v4);
    dns4_.Destroy();
  }
  if (!EFI_ERROR(status)) {
    if (const Result<void> connecting = Connect(); !connecting) status = connecting.error();
  }
  if (EFI_ERROR(status)) {
    Disconnect();
    FinishRequest(status);
  }
  RunDeferredCalls();
}

Result<void> HttpChild::Connect() {
  link_ = Link::kConnecting;
  // The time-out bounds the opening of the connection; the caller bounds its waits for the answer itself.
  EFI_TCP4_OPTION options{.ReceiveBufferSize = kReceiveBufferSize, .EnableWindowScaling = true};
  options.ConnectionTimeout = (settings_->time_out + kMillisecondsInSecond - 1) / kMillisecondsInSecond;
  if (settings_->ipv6) {
    tcp6_ = TRY(service_binding::LowerChild<EFI_TCP6_PROTOCOL>::Create(service_.controller, service_.agent));
    const EFI_TCP6_CONFIG_DATA connection{.TrafficClass = 0,
                                          .HopLimit = kTimeToLive,
                                          .AccessPoint = {.StationAddress = settings_->ipv6_point.LocalAddress,
                                                          .StationPort = settings_->ipv6_point.LocalPort,
                                                          .RemoteAddress = remote_.v6,
                                                          .RemotePort = port_,
                                                          .ActiveFlag = true},
                                          .ControlOption = &options};
    TRY(tcp6_->Configure(tcp6_.Get(), &connection));
  } else {
    tcp4_ = TRY(service_binding::LowerChild<EFI_TCP4_PROTOCOL>::Create(service_.controller, service_.agent));
    const EFI_HTTPv4_ACCESS_POINT& own = settings_->ipv4;
    const EFI_TCP4_CONFIG_DATA connection{.TypeOfService = 0,
                                          .TimeToLive = kTimeToLive,
                                          .AccessPoint = {.UseDefaultAddress = own.UseDefaultAddress,
                                                          .StationAddress = own.LocalAddress,
                                                          .SubnetMask = own.LocalSubnet,
                                                          .StationPort = own.LocalPort,
                                                          .RemoteAddress = remote_.v4,
                                                          .RemotePort = port_,
                                                          .ActiveFlag = true},
                                          .ControlOption = &options};
    TRY(tcp4_->Configure(tcp4_.Get(), &connection));
    if (own.UseDefaultAddress == 0) AddGateways();
  }
  connect_token_ = {.CompletionToken = {.Event = connected_.Get(), .Status = EFI_NOT_READY}};
  return WithTcp([&](auto* tcp) { return tcp->Connect(tcp, &connect_token_); });
}

// A connection from an address of its own has only the routes of its own subnet, so the interface's gateways are
// added to it: a server behind a router is then reached as through the interface's default address.
void HttpChild::AddGateways() {
  auto* settings = static_cast<EFI_IP4_CONFIG2_PROTOCOL*>(
      ProtocolOn(service_.controller, EFI_IP4_CONFIG2_PROTOCOL::kGuid).value_or(nullptr));
  if (settings == nullptr) return;
  const auto gateways = QueryIntoBuffer(
      [&](size_t* size, void* data) { return settings->GetData(settings, Ip4Config2DataTypeGateway, size, data); });
  if (!gateways) return;
  const EFI_IPv4_ADDRESS any{};
  for (size_t offset = 0; offset + sizeof(EFI_IPv4_ADDRESS) <= gateways->size(); offset += sizeof(EFI_IPv4_ADDRESS)) {
    const EFI_IPv4_ADDRESS gateway = *ReadAt<EFI_IPv4_ADDRESS>(*gateways, offset);
    if (Ipv4ToHost(gateway) == 0) continue;
    Ignore(tcp4_->Routes(tcp4_.Get(), false, &any, &any, &gateway));
  }
}

void HttpChild::TakeConnected() {
  if (link_ != Link::kConnecting) return;
  EFI_STATUS status = connect_token_.CompletionToken.Status;
  if (!EFI_ERROR(status)) {
    link_ = secure_ ? Link::kSecuring : Link::kOpen;
    if (const Result<void> going = secure_ ? StartTls() : Send(); !going) status = going.error();
  }
  if (EFI_ERROR(status)) {
    Disconnect();
    FinishRequest(status);
  }
  RunDeferredCalls();
}

// The session checks the server before anything of the request is sent; each of its refusals is EFI_ACCESS_DENIED.
// The handshake belongs to the connection's opening, and the same time-out bounds it.
Result<void> HttpChild::StartTls() {
  constexpr size_t kRecordSpace = 64 * 1024;
  if (record_space_.empty()) record_space_ = TRY(Buffer::ForOverwrite(kRecordSpace));
  TRY(tls_.Open(AsAscii(host_)));
  const uint32_t time_out = settings_->time_out;
  TRY(handshake_timer_.SetTimer(TimerRelative, time_out != 0 ? Milliseconds(time_out) : kDefaultHandshakeTimeOut));
  const Buffer flight = TRY(tls_.Start());
  TRY(TransmitHandshake(flight));
  PostReceive(record_space_, false);
  return receiving_ ? Result<void>() : EFI_ACCESS_DENIED;
}

void HttpChild::TakeHandshakeTimeOut() {
  if (link_ != Link::kSecuring) return;
  Disconnect();
  message_ = Message::kNone;
  FinishRequest(EFI_TIMEOUT);
  FinishResponse(EFI_TIMEOUT);
  RunDeferredCalls();
}

void HttpChild::TakeHandshake(EFI_STATUS status, Bytes arrived) {
  Result<void> outcome = EFI_ERROR(status) ? Result<void>(EFI_ACCESS_DENIED) : Result<void>();
  if (outcome) {
    if (const Result<Buffer> answer = tls_.TakeHandshake(arrived); !answer) {
      outcome = answer.error();
    } else if (!answer->empty()) {
      outcome = TransmitHandshake(*answer);
    }
  }
  if (outcome && tls_.Established()) {
    link_ = Link::kOpen;
    Ignore(handshake_timer_.SetTimer(TimerCancel));
    outcome = Send();
  } else if (outcome) {
    PostReceive(record_space_, false);
    if (!receiving_) outcome = EFI_ACCESS_DENIED;
  }
  if (!outcome) AbandonMessage(outcome.error());
  RunDeferredCalls();
}

Result<void> HttpChild::TransmitHandshake(Bytes flight) {
  if (flight.empty()) return {};
  if (!handshake_sending_.empty()) return handshake_waiting_.AppendAll(flight);
  if (flight.size() > kLargestRead) return EFI_INVALID_PARAMETER;
  handshake_sending_ = TRY(Buffer::CopyOf(flight));
  return TransmitWhole(handshake_sending_, handshake_data_, handshake_token_, handshake_sent_.Get());
}

void HttpChild::AbandonMessage(EFI_STATUS status) {
  Disconnect();
  message_ = Message::kNone;
  FinishRequest(status);
  FinishResponse(status);
}

void HttpChild::TakeHandshakeSent() {
  if (handshake_sending_.empty() || handshake_token_.CompletionToken.Status == EFI_NOT_READY) return;
  const EFI_STATUS status = handshake_token_.CompletionToken.Status;
  handshake_sending_ = {};
  Result<void> outcome = EFI_ERROR(status) ? Result<void>(EFI_ACCESS_DENIED) : Result<void>();
  if (outcome && !handshake_waiting_.empty()) {
    const Buffer waiting = std::exchange(handshake_waiting_, Buffer());
    outcome = TransmitHandshake(waiting);
  }
  if (!outcome) AbandonMessage(outcome.error());
  RunDeferredCalls();
}

Result<void> HttpChild::Send() {
  if (secure_) request_bytes_ = TRY(tls_.Encrypt(request_bytes_));
  if (request_bytes_.size() > kLargestRead) return EFI_INVALID_PARAMETER;
  return TransmitWhole(request_bytes_, transmit_data_, transmit_token_, sent_.Get());
}

Result<void> HttpChild::TransmitWhole(Buffer& bytes, EFI_TCP4_TRANSMIT_DATA& data, EFI_TCP4_IO_TOKEN& token,
                                      EFI_EVENT sent) {
  const auto size = static_cast<uint32_t>(bytes.size());
  data = {
      .Push = true, .Urgent = false, .DataLength = size, .FragmentCount = 1, .FragmentTable = {{size, bytes.data()}}};
  token = {.CompletionToken = {.Event = sent, .Status = EFI_NOT_READY}, .Packet = {.TxData = &data}};
  return WithTcp([&](auto* tcp) { return tcp->Transmit(tcp, &token); });
}

void HttpChild::TakeSent() {
  if (request_ == nullptr || transmit_token_.CompletionToken.Status == EFI_NOT_READY) return;
  const EFI_STATUS status = transmit_token_.CompletionToken.Status;
  transmit_token_.CompletionToken.Status = EFI_NOT_READY;
  request_bytes_ = {};
  if (EFI_ERROR(status)) {
    message_ = Message::kNone;
    Disconnect();
  }
  FinishRequest(status);
  Serve();
  RunDeferredCalls();
}

Result<void> HttpChild::Response(EFI_HTTP_TOKEN* token) {
  if (token == nullptr || token->Event == nullptr || token->Message == nullptr) return EFI_INVALID_PARAMETER;
  const EFI_HTTP_MESSAGE& message = *token->Message;
  const bool wants_head = message.Data.Response != nullptr;
  if (!wants_head && (message.Body == nullptr || message.BodyLength == 0)) return EFI_INVALID_PARAMETER;
  const RaisedTpl raised(TPL_CALLBACK);
  if (!settings_) return EFI_NOT_STARTED;
  if (response_ != nullptr) return EFI_ACCESS_DENIED;
  // A head answers a request; a body follows its head.
  if (wants_head ? message_ != Message::kHeadDue : (message_ == Message::kNone || message_ == Message::kHeadDue))
    return EFI_ACCESS_DENIED;
  token->Status = EFI_NOT_READY;
  response_ = token;
  Serve();
  RunDeferredCalls();
  return {};
}

void HttpChild::Serve() {
  if (response_ == nullptr || receiving_) return;
  const Result<void> outcome = response_->Message->Data.Response != nullptr ? ServeHead() : ServeBody();
  if (!outcome) {
    Disconnect();
    message_ = Message::kNone;
    FinishResponse(outcome.error());
  }
}

Result<void> HttpChild::ServeHead() {
  if (const std::optional<size_t> size = TRY(FindHeadEnd(Bytes(inbound_).subspan(inbound_served_), head_searched_)))
    return TakeHead(*size);
  // Until the request is out there is nothing to read; the answer can come only on the connection it went on.
  if (link_ != Link::kOpen) return {};
  PostReceive(secure_ ? record_space_ : receive_space_, false);
  return {};
}

Result<void> HttpChild::TakeHead(size_t size) {
  const Bytes bytes = Bytes(inbound_).subspan(inbound_served_, size);
  const ResponseHead head = TRY(ResponseHead::Parse(bytes));
  const BodyFraming framing = TRY(DecideBodyFraming(head, head_request_));
  EFI_HTTP_MESSAGE& message = *response_->Message;
  EFI_HTTP_HEADER* fields = TRY(CallersFields(head));

  inbound_served_ += size;
  head_searched_ = 0;
  reusable_ = KeepsConnection(head, settings_->version) && framing.kind != BodyKind::kUndelimited;
  body_end_ = MessageEnd(framing);
  // An interim answer is followed by the real one on the same request.
  constexpr uint16_t kFirstFinal = 200;
  if (head.code < kFirstFinal) {
    message_ = Message::kHeadDue;
  } else {
    message_ = body_end_.Finished() ? Message::kEnded : Message::kBody;
    // Bytes behind a message that ended with its head answer nothing that was asked.
    if (message_ == Message::kEnded && inbound_served_ != inbound_.size()) reusable_ = false;
  }
  message.Data.Response->StatusCode = StatusCodeOf(head.code);
  message.HeaderCount = head.fields.size();
  message.Headers = fields;
  // Of the body, what came with the head; a caller who gave no room gets it with the next token.
  Result<void> outcome;
  if (message_ == Message::kBody && message.Body != nullptr && message.BodyLength != 0) {
    message.BodyLength = TakeBodyBytes(Bytes(inbound_).subspan(inbound_served_), message, outcome);
  } else {
    message.BodyLength = 0;
  }
  if (!outcome) {
    FreeCallersFields(fields, head.fields.size());
    message.HeaderCount = 0;
    message.Headers = nullptr;
    return outcome;
  }
  FinishResponse(IsErrorCode(head.code) ? EFI_HTTP_ERROR : EFI_SUCCESS);
  return {};
}

Result<void> HttpChild::ServeBody() {
  EFI_HTTP_MESSAGE& message = *response_->Message;
  if (message_ == Message::kEnded) {
    message.BodyLength = 0;
    FinishResponse(EFI_SUCCESS);
    return {};
  }
  if (inbound_served_ < inbound_.size()) {
    Result<void> outcome;
    message.BodyLength = TakeBodyBytes(Bytes(inbound_).subspan(inbound_served_), message, outcome);
    TRY(outcome);
    FinishResponse(EFI_SUCCESS);
    return {};
  }
  if (link_ != Link::kOpen) return EFI_ABORTED;
  // The body goes straight into the caller's buffer, and no further than its length says.
  uint64_t room = std::min<uint64_t>(message.BodyLength, kLargestRead);
  if (const std::optional<uint64_t> remaining = body_end_.Remaining()) room = std::min(room, *remaining);
  if (secure_) {
    PostReceive(record_space_, false);
  } else {
    PostReceive(MutableBytesAt(message.Body, static_cast<size_t>(room)), true);
  }
  return {};
}

// Copies what belongs to the message of bytes that arrived ahead of the token into its body; gives the count.
size_t HttpChild::TakeBodyBytes(Bytes arrived, EFI_HTTP_MESSAGE& message, Result<void>& outcome) {
  const Bytes offered = arrived.first(std::min(arrived.size(), message.BodyLength));
  const auto taken = body_end_.Take(offered);
  if (!taken) {
    outcome = taken.error();
    return 0;
  }
  MemoryMove(MutableBytesAt(message.Body, *taken), offered.first(*taken));
  inbound_served_ += *taken;
  if (body_end_.Finished()) {
    message_ = Message::kEnded;
    // Bytes behind the message's end answer nothing that was asked.
    if (inbound_served_ != inbound_.size()) reusable_ = false;
  }
  if (inbound_served_ == inbound_.size()) {
    inbound_ = {};
    inbound_served_ = 0;
  }
  return *taken;
}

void HttpChild::PostReceive(MutableBytes into, bool into_callers) {
  receive_data_ = {.UrgentFlag = false,
                   .DataLength = static_cast<uint32_t>(into.size()),
                   .FragmentCount = 1,
                   .FragmentTable = {{static_cast<uint32_t>(into.size()), into.data()}}};
  receive_token_ = {.CompletionToken = {.Event = received_.Get(), .Status = EFI_NOT_READY},
                    .Packet = {.RxData = &receive_data_}};
  receiving_ = true;
  receiving_into_callers_ = into_callers;
  const EFI_STATUS status = WithTcp([&](auto* tcp) { return tcp->Receive(tcp, &receive_token_); });
  if (EFI_ERROR(status)) {
    receiving_ = false;
    Disconnect();
    message_ = Message::kNone;
    FinishResponse(status);
  }
}

void HttpChild::TakeReceived() {
  if (!receiving_ || receive_token_.CompletionToken.Status == EFI_NOT_READY) return;
  receiving_ = false;
  const EFI_STATUS status = receive_token_.CompletionToken.Status;
  const size_t count = std::min(receive_data_.DataLength, receive_data_.FragmentTable[0].FragmentLength);
  Bytes arrived = BytesAt(receive_data_.FragmentTable[0].FragmentBuffer, count);
  if (link_ == Link::kSecuring) return TakeHandshake(status, arrived);
  if (EFI_ERROR(status)) {
    // A cancelled token has had its answer already.
    if (status == EFI_ABORTED && response_ == nullptr) return RunDeferredCalls();
    Disconnect();
    message_ = Message::kNone;
    FinishResponse(status);
    return RunDeferredCalls();
  }
  if (receiving_into_callers_) {
    EFI_HTTP_MESSAGE& message = *response_->Message;
    const auto taken = body_end_.Take(arrived);
    if (!taken) {
      Disconnect();
      message_ = Message::kNone;
      FinishResponse(taken.error());
      return RunDeferredCalls();
    }
    if (body_end_.Finished()) {
      message_ = Message::kEnded;
      if (*taken != count) reusable_ = false;
    }
    message.BodyLength = *taken;
    FinishResponse(EFI_SUCCESS);
    return RunDeferredCalls();
  }
  // Records give their plain text, which may be none yet; a record that fails ends the connection.
  Result<Buffer> plain = Buffer();
  if (secure_) {
    plain = tls_.Decrypt(arrived);
    if (!plain) {
      Disconnect();
      message_ = Message::kNone;
      FinishResponse(plain.error());
      return RunDeferredCalls();
    }
    arrived = *plain;
  }
  // What came for a head whose token was cancelled meanwhile stays for the next one.
  if (const Result<void> kept = inbound_.AppendAll(arrived); !kept) {
    Disconnect();
    message_ = Message::kNone;
    FinishResponse(kept.error());
    return RunDeferredCalls();
  }
  Serve();
  RunDeferredCalls();
}

Result<void> HttpChild::Cancel(EFI_HTTP_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!settings_) return EFI_NOT_STARTED;
  bool found = false;
  if (request_ != nullptr && (token == nullptr || token == request_)) {
    // What is half sent leaves the connection in no state to carry anything more.
    Disconnect();
    message_ = Message::kNone;
    FinishRequest(EFI_ABORTED);
    found = true;
  }
  if (response_ != nullptr && (token == nullptr || token == response_)) {
    if (receiving_) {
      const EFI_STATUS cancelled =
          WithTcp([&](auto* tcp) { return tcp->Cancel(tcp, &receive_token_.CompletionToken); });
      // A receive into the caller's buffer ends here, the buffer being the caller's again. If it had ended already,
      // its bytes went to the caller with the token now cancelled, and the body can no longer be followed.
      if (receiving_into_callers_) {
        receiving_ = false;
        if (EFI_ERROR(cancelled)) {
          Disconnect();
          message_ = Message::kNone;
        }
      }
    }
    FinishResponse(EFI_ABORTED);
    found = true;
  }
  RunDeferredCalls();
  return found ? EFI_SUCCESS : EFI_NOT_FOUND;
}

Result<void> HttpChild::Poll() {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!settings_) return EFI_NOT_STARTED;
  EFI_STATUS status = EFI_NOT_READY;
  if (dns4_) status = dns4_->Poll(dns4_.Get());
  if (dns6_) status = dns6_->Poll(dns6_.Get());
  if (tcp4_ || tcp6_) status = WithTcp([](auto* tcp) { return tcp->Poll(tcp); });
  RunDeferredCalls();
  // Nothing to poll, or nothing new, is no failure of the child.
  if (status == EFI_NOT_READY || status == EFI_NOT_STARTED) return {};
  return status;
}

bool HttpChild::IsEstablished() const {
  if (tcp6_) {
    EFI_TCP6_CONNECTION_STATE state = Tcp6StateClosed;
    return !EFI_ERROR(tcp6_->GetModeData(tcp6_.Get(), &state, nullptr, nullptr, nullptr, nullptr)) &&
           state == Tcp6StateEstablished;
  }
  if (tcp4_) {
    EFI_TCP4_CONNECTION_STATE state = Tcp4StateClosed;
    return !EFI_ERROR(tcp4_->GetModeData(tcp4_.Get(), &state, nullptr, nullptr, nullptr, nullptr)) &&
           state == Tcp4StateEstablished;
  }
  return false;
}

// A request that failed leaves no message to read.
void HttpChild::FinishRequest(EFI_STATUS status) {
  if (EFI_ERROR(status)) message_ = Message::kNone;
  if (EFI_HTTP_TOKEN* token = std::exchange(request_, nullptr)) Signal(*token, status);
}

void HttpChild::FinishResponse(EFI_STATUS status) {
  if (EFI_HTTP_TOKEN* token = std::exchange(response_, nullptr)) Signal(*token, status);
}

// Destroying the children of the layers below ends their tokens there; nothing of them comes back here.
void HttpChild::Disconnect() {
  receiving_ = false;
  tcp4_.Destroy();
  tcp6_.Destroy();
  if (dns4_) {
    Ignore(dns4_->Cancel(dns4_.Get(), nullptr));
    dns4_.Destroy();
  }
  if (dns6_) {
    Ignore(dns6_->Cancel(dns6_.Get(), nullptr));
    dns6_.Destroy();
  }
  if (handshake_timer_) Ignore(handshake_timer_.SetTimer(TimerCancel));
  tls_.Close();
  secure_ = false;
  handshake_sending_ = {};
  handshake_waiting_ = {};
  link_ = Link::kClosed;
  host_ = {};
  port_ = 0;
  reusable_ = false;
  inbound_ = {};
  inbound_served_ = 0;
  head_searched_ = 0;
}

void HttpChild::Reset() {
  Disconnect();
  message_ = Message::kNone;
  request_bytes_ = {};
  FinishRequest(EFI_ABORTED);
  FinishResponse(EFI_ABORTED);
  settings_.reset();
}

Result<void> Install(EFI_HANDLE image) {
  TRY(service_binding::InstallLayeredDriver<HttpService>(image));
  return service_binding::InstallLayeredDriver<Http6Service>(image);
}

}  // namespace lumvo::firmware_core::network::http
