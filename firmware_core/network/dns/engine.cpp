// One DNS child: its configuration and UDP child, and its queries. A query asks the servers in turn, one try every
// interval; an answer counts only from a server that was asked, with the query's id and its very question. Both IP
// versions run this code: IPv4 asks for A records, IPv6 for AAAA records.
#include "firmware_core/network/dns/engine.h"

#include <algorithm>

#include "base/containers/buffer.h"
#include "base/net/layer_utilities.h"
#include "base/services/task_priority.h"
#include "firmware_core/devices/random/random.h"
#include "firmware_core/network/dns/answers.h"
#include "firmware_core/network/dns/families.h"

namespace lumvo::firmware_core::network::dns {
namespace {

constexpr uint16_t kServerPort = 53;
constexpr uint32_t kDefaultTries = 3;
constexpr uint32_t kShortestInterval = 2;  // Seconds.
constexpr uint8_t kTcp = 6;

// The host name's text, which must be plain ASCII.
Result<DnsName> NameOf(const CHAR16* text) {
  char ascii[DnsName::kMaximumSize + 1];
  size_t length = 0;
  for (; text[length] != 0; ++length) {
    if (length == DnsName::kMaximumSize || text[length] >= 0x80) return EFI_INVALID_PARAMETER;
    ascii[length] = static_cast<char>(text[length]);
  }
  return DnsName::FromText(std::string_view(ascii, length));
}

// A copy in pool memory for the caller to free; null for none.
template <class WireAddress>
Result<WireAddress*> CallersCopy(std::span<const WireAddress> items) {
  if (items.empty()) return nullptr;
  void* copy = PoolAllocCopy(BytesAt(items.data(), items.size_bytes()));
  if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
  return static_cast<WireAddress*>(copy);
}

}  // namespace

template <class F>
DnsChild<F>::DnsChild(DnsService<F>& service)
    : Implements<DnsChild, typename F::Protocol>({Method<&DnsChild::GetModeData>, Method<&DnsChild::Configure>,
                                                  Method<&DnsChild::HostNameToIp>, kUnsupported, kUnsupported,
                                                  kUnsupported, Method<&DnsChild::Poll>, Method<&DnsChild::Cancel>}),
      service_(service) {}

template <class F>
DnsChild<F>::~DnsChild() {
  Reset();
}

template <class F>
Result<void> DnsChild<F>::InstallOn(EFI_HANDLE& handle) {
  return handle_.Install(handle, this->template Interface<>(), service_.BaseHandle(), service_.Agent());
}

template <class F>
Result<void> DnsChild<F>::Uninstall() {
  return handle_.Uninstall(service_.BaseHandle(), service_.Agent());
}

// The lists are copies for the caller to free.
template <class F>
Result<void> DnsChild<F>::GetModeData(typename F::ModeData& mode) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configuration_) return EFI_NOT_STARTED;
  const Vector<WireAddress> in_use = TRY(Servers());
  WireAddress* configured = TRY(CallersCopy<WireAddress>(configured_servers_.View()));
  auto used = CallersCopy<WireAddress>(in_use.View());
  if (!used) {
    PoolRelease(configured);
    return used.error();
  }
  mode = {.DnsConfigData = *configuration_,
          .DnsServerCount = static_cast<uint32_t>(in_use.size()),
          .DnsServerList = *used,
          .DnsCacheCount = 0,
          .DnsCacheList = nullptr};
  F::UseServers(mode.DnsConfigData, configured);
  return {};
}

template <class F>
Result<void> DnsChild<F>::Configure(const ConfigData* requested) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (requested == nullptr) {
    Reset();
    return {};
  }
  if (requested->Protocol == kTcp) return EFI_UNSUPPORTED;
  if (requested->Protocol != kIpProtocolUdp && requested->Protocol != 0) return EFI_INVALID_PARAMETER;
  if (!F::IsValidStation(*requested)) return EFI_INVALID_PARAMETER;
  const std::span<const WireAddress> given = F::GivenServers(*requested);
  if (!given.empty() && given.data() == nullptr) return EFI_INVALID_PARAMETER;
  if (!std::ranges::all_of(given, [](const WireAddress& server) { return F::IsUsableServer(server); }))
    return EFI_INVALID_PARAMETER;
  Vector<WireAddress> servers = TRY(Vector<WireAddress>::CopyOf(given));
  Reset();

  udp_ = TRY(service_binding::LowerChild<UdpProtocol>::Create(service_.Controller(), service_.Agent()));
  const typename F::UdpConfigData port = F::Port(*requested);
  const EFI_STATUS status = udp_->Configure(udp_.Get(), &port);
  if (EFI_ERROR(status) && status != EFI_NO_MAPPING) {
    udp_.Destroy();
    return status;
  }
  auto received = Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&DnsChild::TakeReceive>(*this));
  if (!received) {
    udp_.Destroy();
    return received.error();
  }
  received_ = std::move(*received);
  configured_servers_ = std::move(servers);
  configuration_ = *requested;
  F::UseServers(*configuration_, configured_servers_.data());
  receive_ = {.Event = received_.Get(), .Status = EFI_NOT_READY, .Packet = {}};
  receiving_ = true;
  PostReceive();
  return status;
}

// The servers given, else those that the interface's settings know now, which DHCP may have filled since.
template <class F>
Result<Vector<typename F::WireAddress>> DnsChild<F>::Servers() const {
  if (!configured_servers_.empty()) return Vector<WireAddress>::CopyOf(configured_servers_.View());
  Vector<WireAddress> servers;
  auto* settings =
      static_cast<typename F::Settings*>(ProtocolOn(service_.Controller(), F::Settings::kGuid).value_or(nullptr));
  if (settings == nullptr) return servers;
  const auto item = QueryIntoBuffer(
      [&](size_t* size, void* data) { return settings->GetData(settings, F::kSettingsDnsServer, size, data); });
  if (!item) return servers;
  for (size_t offset = 0; offset + sizeof(WireAddress) <= item->size(); offset += sizeof(WireAddress)) {
    const WireAddress server = *ReadAt<WireAddress>(*item, offset);
    if (F::IsUsableServer(server)) TRY(servers.Append(server));
  }
  return servers;
}

template <class F>
Result<uint16_t> DnsChild<F>::FreshId() const {
  for (int attempt = 0; attempt < 64; ++attempt) {
    const auto id = static_cast<uint16_t>(devices::random::CoreGenerator().Next());
    if (queries_.FindIf([&](const Query<F>& query) { return query.id == id; }) == nullptr) return id;
  }
  return EFI_OUT_OF_RESOURCES;
}

template <class F>
Result<void> DnsChild<F>::HostNameToIp(const CHAR16* host_name, Token* token) {
  if (host_name == nullptr || token == nullptr || token->Event == nullptr) return EFI_INVALID_PARAMETER;
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configuration_) return EFI_NOT_STARTED;
  const DnsName name = TRY(NameOf(host_name));
  if (queries_.FindIf(
          [&](const Query<F>& query) { return query.token == token || query.token->Event == token->Event; }))
    return EFI_ACCESS_DENIED;
  if (query_count_ == kPendingLimit) return EFI_OUT_OF_RESOURCES;
  Vector<WireAddress> servers = TRY(Servers());
  if (servers.empty()) return EFI_NO_MAPPING;

  Box<Query<F>> query = TRY(MakeBox<Query<F>>());
  query->child = this;
  query->token = token;
  query->question = {.name = name, .type = F::kRecordType, .dns_class = kDnsClassInternet};
  query->id = TRY(FreshId());
  query->asked = TRY(Vector<bool>::OfSize(servers.size()));
  query->servers = std::move(servers);
  const uint32_t tries = token->RetryCount != 0 ? token->RetryCount : configuration_->RetryCount;
  query->tries = tries != 0 ? tries : kDefaultTries;
  query->interval =
      std::max(token->RetryInterval != 0 ? token->RetryInterval : configuration_->RetryInterval, kShortestInterval);
  const DnsHeader header{.id = query->id, .flags = DnsHeader::kRecursionDesired, .question_count = 1};
  query->message = TRY(Buffer::OfSize(DnsHeader::kSize + name.WireForm().size() + DnsQuestion::kFixedSize));
  ByteWriter writer(query->message);
  header.Write(writer);
  query->question.Write(writer);
  TRY(writer.Finish());
  query->retry = TRY(Event::Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                                   {[](EFI_EVENT, void* context) {
                                      auto& waiting = *static_cast<Query<F>*>(context);
                                      waiting.child->Retry(waiting);
                                    },
                                    query.Get()}));
  query->sent = TRY(
      Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                    {[](EFI_EVENT, void* context) { static_cast<Query<F>*>(context)->sending = false; }, query.Get()}));
  token->Status = EFI_NOT_READY;
  token->RspData.H2AData = nullptr;
  Query<F>& started = *query.Release();
  queries_.PushBack(started);
  ++query_count_;
  Send(started);
  return {};
}

template <class F>
void DnsChild<F>::Retry(Query<F>& query) {
  Send(query);
  RunDeferredCalls();
}

// Each try asks the next server; a transmit that fails uses up its try, as silence would.
template <class F>
void DnsChild<F>::Send(Query<F>& query) {
  if (query.tried == query.tries) return Complete(query, query.failure);
  const size_t index = query.tried % query.servers.size();
  query.asked[index] = true;
  ++query.tried;
  UdpProtocol& udp = *udp_.Get();
  if (query.sending) Ignore(udp.Cancel(&udp, &query.transmit));
  query.session = {.DestinationAddress = query.servers[index], .DestinationPort = kServerPort};
  query.transmit_data = F::Transmit(query.session, query.message);
  query.transmit = {.Event = query.sent.Get(), .Status = EFI_NOT_READY, .Packet = {.TxData = &query.transmit_data}};
  query.sending = !EFI_ERROR(udp.Transmit(&udp, &query.transmit));
  Ignore(query.retry.SetTimer(TimerRelative, Seconds(query.interval)));
}

template <class F>
void DnsChild<F>::PostReceive() {
  if (!receiving_) return;
  receive_.Status = EFI_NOT_READY;
  receive_.Packet.RxData = nullptr;
  if (EFI_ERROR(udp_->Receive(udp_.Get(), &receive_))) receiving_ = false;
}

template <class F>
void DnsChild<F>::TakeReceive() {
  typename F::UdpReceiveData* data = std::exchange(receive_.Packet.RxData, nullptr);
  const EFI_STATUS status = receive_.Status;
  if (status == EFI_SUCCESS && data != nullptr) {
    if (auto bytes = Buffer::OfSize(data->DataLength)) {
      GatherFragmentBytes(std::span(data->FragmentTable, data->FragmentCount), 0, *bytes);
      const typename F::UdpSessionData session = data->UdpSession;
      Ignore(BootServices().SignalEvent(data->RecycleSignal));
      data = nullptr;
      TakeMessage(*bytes, session.SourceAddress, session.SourcePort);
    }
  }
  if (data != nullptr) Ignore(BootServices().SignalEvent(data->RecycleSignal));
  if (status != EFI_ABORTED) PostReceive();
  RunDeferredCalls();
}

template <class F>
void DnsChild<F>::TakeMessage(Bytes message, const WireAddress& source, uint16_t source_port) {
  if (source_port != kServerPort || message.size() < sizeof(uint16_t)) return;
  const uint16_t id = std::byteswap(*ReadAt<uint16_t>(message, 0));
  Query<F>* query = queries_.FindIf([&](const Query<F>& waiting) {
    if (waiting.id != id) return false;
    for (size_t index = 0; index < waiting.servers.size(); ++index) {
      if (waiting.asked[index] && SameAddress(waiting.servers[index], source)) return true;
    }
    return false;
  });
  if (query == nullptr) return;
  Answer answer;
  switch (ReadAnswer(message, id, query->question, answer)) {
    case Verdict::kNotTheAnswer: return;
    case Verdict::kServerFailed: query->failure = EFI_DEVICE_ERROR; return Send(*query);
    case Verdict::kAnswered: return Complete(*query, answer.status, std::move(answer.addresses));
  }
}

// The answer's record and its list are the caller's to free.
template <class F>
void DnsChild<F>::Complete(Query<F>& query, EFI_STATUS status, Vector<Bytes> addresses) {
  const Box<Query<F>> finished = Box<Query<F>>::Adopt(&query);
  queries_.Remove(query);
  --query_count_;
  Token& token = *query.token;
  token.RspData.H2AData = nullptr;
  if (status == EFI_SUCCESS) {
    Vector<WireAddress> list;
    for (const Bytes address : addresses) {
      if (address.size() != sizeof(WireAddress) || !list.Append(*ReadAt<WireAddress>(address, 0)))
        status = EFI_OUT_OF_RESOURCES;
    }
    auto* answer = static_cast<typename F::HostToAddress*>(PoolAllocZeroed(sizeof(typename F::HostToAddress)));
    auto copy = CallersCopy<WireAddress>(list.View());
    if (status == EFI_SUCCESS && answer != nullptr && copy) {
      *answer = {.IpCount = static_cast<uint32_t>(list.size()), .IpList = *copy};
      token.RspData.H2AData = answer;
    } else {
      PoolRelease(answer);
      if (copy) PoolRelease(*copy);
      status = EFI_OUT_OF_RESOURCES;
    }
  }
  if (query.sending) Ignore(udp_->Cancel(udp_.Get(), &query.transmit));
  token.Status = status;
  Ignore(BootServices().SignalEvent(token.Event));
}

template <class F>
Result<void> DnsChild<F>::Poll() {
  if (!configuration_) return EFI_NOT_STARTED;
  return udp_->Poll(udp_.Get());
}

template <class F>
Result<void> DnsChild<F>::Cancel(Token* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configuration_) return EFI_NOT_STARTED;
  bool found = false;
  for (Query<F>& query : queries_) {
    if (token != nullptr && query.token != token) continue;
    Complete(query, EFI_ABORTED);
    found = true;
  }
  RunDeferredCalls();
  return found || token == nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

template <class F>
void DnsChild<F>::Reset() {
  while (Query<F>* query = queries_.First()) Complete(*query, EFI_ABORTED);
  receiving_ = false;
  if (udp_) Ignore(udp_->Configure(udp_.Get(), nullptr));
  received_.Close();
  udp_.Destroy();
  configuration_.reset();
  configured_servers_.Clear();
}

template class DnsChild<Dns4Family>;
template class DnsChild<Dns6Family>;

}  // namespace lumvo::firmware_core::network::dns
