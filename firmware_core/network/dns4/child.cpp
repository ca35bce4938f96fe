// One DNS child: its configuration and UDP child, and its queries. A query asks the servers in turn, one try every
// interval; an answer counts only from a server that was asked, with the query's id and its very question.
#include <algorithm>

#include "base/containers/buffer.h"
#include "base/net/address.h"
#include "base/net/ip_headers.h"
#include "base/net/layer_utilities.h"
#include "base/services/task_priority.h"
#include "firmware_core/devices/random/random.h"
#include "firmware_core/network/dns4/answers.h"
#include "firmware_core/network/dns4/dns4.h"
#include "firmware_core/network/dns4/service.h"
#include "uefi/protocol/ip4_config2.h"

namespace lumvo::firmware_core::network::dns4 {
namespace {

// Resolves host names to IPv4 addresses for one protocol user over a private UDP port. Configure
// opens the port and posts a receive; HostNameToIp then queues a query and makes its first try.
// From there events drive the work: a timer leads to the next try, and a received datagram is
// matched to a waiting query. Each query ends in Complete, which unlinks it, fills the caller's
// token, signals it and frees the query. Methods that change the list raise to TPL_CALLBACK, the
// level at which the event handlers run, so the two do not interleave.
constexpr uint16_t kServerPort = 53;
constexpr uint32_t kDefaultTries = 3;
// A lower bound on the caller's choice too: a requested interval of 1 becomes 2.
constexpr uint32_t kShortestInterval = 2;  // Seconds.
constexpr uint8_t kTcp = 6;

// Takes host order. Classes above C, such as multicast, cannot name a single server.
bool IsUsableServer(uint32_t address) {
  return address != 0 && address != kIpv4Broadcast && ClassifyIpv4Address(address) <= Ipv4AddressClass::kC;
}

// The host name's text, which must be plain ASCII.
Result<DnsName> NameOf(const CHAR16* text) {
  char ascii[DnsName::kMaximumSize + 1];
  size_t length = 0;
  for (; text[length] != 0; ++length) {
    // The length test comes before the write, so at most kMaximumSize characters are stored.
    // Rejecting 0x80 and above makes the narrowing cast below lossless.
    if (length == DnsName::kMaximumSize || text[length] >= 0x80) return EFI_INVALID_PARAMETER;
    ascii[length] = static_cast<char>(text[length]);
  }
  return DnsName::FromText(std::string_view(ascii, length));
}

// A copy in pool memory for the caller to free; null for none.
Result<EFI_IPv4_ADDRESS*> CallersCopy(std::span<const EFI_IPv4_ADDRESS> items) {
  // An empty list succeeds with null, which callers can tell from the error of a failed
  // allocation.
  if (items.empty()) return nullptr;
  void* copy = PoolAllocCopy(BytesAt(items.data(), items.size_bytes()));
  if (copy == nullptr) return EFI_OUT_OF_RESOURCES;
  return static_cast<EFI_IPv4_ADDRESS*>(copy);
}

}  // namespace

// The table is positional and must follow the member order of EFI_DNS4_PROTOCOL. The three
// unsupported slots are reverse lookup, general lookup and cache update.
Dns4Child::Dns4Child(Dns4Service& service)
    : Implements({Method<&Dns4Child::GetModeData>, Method<&Dns4Child::Configure>, Method<&Dns4Child::HostNameToIp>,
                  kUnsupported, kUnsupported, kUnsupported, Method<&Dns4Child::Poll>, Method<&Dns4Child::Cancel>}),
      service_(service) {}

// Queries still waiting are completed with EFI_ABORTED, so their callers are signalled before the
// child goes away.
Dns4Child::~Dns4Child() { Reset(); }

Result<void> Dns4Child::InstallOn(EFI_HANDLE& handle) {
  return handle_.Install(handle, Interface(), service_.BaseHandle(), service_.Agent());
}

Result<void> Dns4Child::Uninstall() { return handle_.Uninstall(service_.BaseHandle(), service_.Agent()); }

// The lists are copies for the caller to free.
Result<void> Dns4Child::GetModeData(EFI_DNS4_MODE_DATA& mode) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configuration_) return EFI_NOT_STARTED;
  const Vector<uint32_t> servers = TRY(Servers());
  Vector<EFI_IPv4_ADDRESS> in_use;
  for (const uint32_t server : servers) TRY(in_use.Append(Ipv4ToNetwork(server)));
  EFI_IPv4_ADDRESS* configured = TRY(CallersCopy(configured_servers_.View()));
  auto used = CallersCopy(in_use.View());
  // The first list already belongs to nobody but this call, so it has to be released by hand when
  // the second copy fails.
  if (!used) {
    PoolRelease(configured);
    return used.error();
  }
  mode = {.DnsConfigData = *configuration_,
          .DnsServerCount = static_cast<uint32_t>(in_use.size()),
          .DnsServerList = *used,
          .DnsCacheCount = 0,
          .DnsCacheList = nullptr};
  // The copied configuration still points to the child's own list; the caller must get the copy
  // instead, since it will free what it finds here.
  mode.DnsConfigData.DnsServerList = configured;
  return {};
}

Result<void> Dns4Child::Configure(const EFI_DNS4_CONFIG_DATA* requested) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (requested == nullptr) {
    Reset();
    return {};
  }
  // TCP is a valid request that is not served, so it gets its own status. Zero is taken to mean
  // UDP.
  if (requested->Protocol == kTcp) return EFI_UNSUPPORTED;
  if (requested->Protocol != kIpProtocolUdp && requested->Protocol != 0) return EFI_INVALID_PARAMETER;
  if (requested->UseDefaultSetting == 0 &&
      !IsValidIp4Station(Ipv4ToHost(requested->StationIp), Ipv4ToHost(requested->SubnetMask)))
    return EFI_INVALID_PARAMETER;
  if (requested->DnsServerListCount != 0 && requested->DnsServerList == nullptr) return EFI_INVALID_PARAMETER;
  const std::span given(requested->DnsServerList, requested->DnsServerListCount);
  if (!std::ranges::all_of(given, [](const EFI_IPv4_ADDRESS& server) { return IsUsableServer(Ipv4ToHost(server)); }))
    return EFI_INVALID_PARAMETER;
  // Copied before Reset, so that bad arguments or a failed copy leave the previous configuration
  // and its queries untouched. Failures after Reset leave the child unconfigured.
  Vector<EFI_IPv4_ADDRESS> servers = TRY(Vector<EFI_IPv4_ADDRESS>::CopyOf(given));
  Reset();

  udp_ = TRY(service_binding::LowerChild<EFI_UDP4_PROTOCOL>::Create(service_.Controller(), service_.Agent()));
  const EFI_UDP4_CONFIG_DATA port{.TimeToLive = 64,
                                  .UseDefaultAddress = requested->UseDefaultSetting,
                                  .StationAddress = requested->StationIp,
                                  .SubnetMask = requested->SubnetMask,
                                  .StationPort = requested->LocalPort};
  const EFI_STATUS status = udp_->Configure(udp_.Get(), &port);
  // EFI_NO_MAPPING means that the default address is not known yet. The child still counts as
  // configured, and the status is passed on to the caller at the end.
  if (EFI_ERROR(status) && status != EFI_NO_MAPPING) {
    udp_.Destroy();
    return status;
  }
  auto received = Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&Dns4Child::TakeReceive>(*this));
  if (!received) {
    udp_.Destroy();
    return received.error();
  }
  received_ = std::move(*received);
  configured_servers_ = std::move(servers);
  configuration_ = *requested;
  // Must follow the move above: the stored configuration points into the child's own list, not
  // into the caller's array, which may be gone after this call.
  configuration_->DnsServerList = configured_servers_.data();
  receive_ = {.Event = received_.Get(), .Status = EFI_NOT_READY, .Packet = {}};
  receiving_ = true;
  PostReceive();
  return status;
}

// The servers given, else those that the interface's settings know now, which DHCP may have filled since.
Result<Vector<uint32_t>> Dns4Child::Servers() const {
  Vector<uint32_t> servers;
  // Given servers replace those of the interface; the two lists are never mixed.
  if (!configured_servers_.empty()) {
    for (const EFI_IPv4_ADDRESS& server : configured_servers_) TRY(servers.Append(Ipv4ToHost(server)));
    return servers;
  }
  auto* settings = static_cast<EFI_IP4_CONFIG2_PROTOCOL*>(
      ProtocolOn(service_.Controller(), EFI_IP4_CONFIG2_PROTOCOL::kGuid).value_or(nullptr));
  // Missing settings or a failed read give an empty list rather than an error, which HostNameToIp
  // reports as EFI_NO_MAPPING.
  if (settings == nullptr) return servers;
  const auto item = QueryIntoBuffer(
      [&](size_t* size, void* data) { return settings->GetData(settings, Ip4Config2DataTypeDnsServer, size, data); });
  if (!item) return servers;
  // Only whole entries are read: 10 bytes give entries at offsets 0 and 4, and the last 2 bytes
  // are ignored.
  for (size_t offset = 0; offset + sizeof(EFI_IPv4_ADDRESS) <= item->size(); offset += sizeof(EFI_IPv4_ADDRESS)) {
    const uint32_t server = Ipv4ToHost(*ReadAt<EFI_IPv4_ADDRESS>(*item, offset));
    if (IsUsableServer(server)) TRY(servers.Append(server));
  }
  return servers;
}

// Ids must be unique among waiting queries, as answers are matched by them. With at most 31 others
// waiting out of 65536 ids, a repeat is rare, and the bound on attempts keeps a stuck generator
// from looping forever.
Result<uint16_t> Dns4Child::FreshId() const {
  for (int attempt = 0; attempt < 64; ++attempt) {
    const auto id = static_cast<uint16_t>(devices::random::CoreGenerator().Next());
    if (queries_.FindIf([&](const Query& query) { return query.id == id; }) == nullptr) return id;
  }
  return EFI_OUT_OF_RESOURCES;
}

Result<void> Dns4Child::HostNameToIp(const CHAR16* host_name, EFI_DNS4_COMPLETION_TOKEN* token) {
  if (host_name == nullptr || token == nullptr || token->Event == nullptr) return EFI_INVALID_PARAMETER;
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configuration_) return EFI_NOT_STARTED;
  const DnsName name = TRY(NameOf(host_name));
  // An event shared by two tokens is refused as well, since its signal could not tell which of
  // them finished.
  if (queries_.FindIf([&](const Query& query) { return query.token == token || query.token->Event == token->Event; }))
    return EFI_ACCESS_DENIED;
  if (query_count_ == kPendingLimit) return EFI_OUT_OF_RESOURCES;
  Vector<uint32_t> servers = TRY(Servers());
  if (servers.empty()) return EFI_NO_MAPPING;

  Box<Query> query = TRY(MakeBox<Query>());
  query->child = this;
  query->token = token;
  query->question = {.name = name, .type = kDnsTypeA, .dns_class = kDnsClassInternet};
  query->id = TRY(FreshId());
  // Sized before the move below, which takes the servers out of the local list.
  query->asked = TRY(Vector<bool>::OfSize(servers.size()));
  query->servers = std::move(servers);
  // The token's value wins, then the configuration's, then the default. The result is at least 1,
  // so the first Send never completes the query.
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
  // Both events hold a raw pointer to the query. It lives on the heap at a fixed address and owns
  // the events, so they are closed along with it.
  query->retry = TRY(Event::Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                                   {[](EFI_EVENT, void* context) {
                                      auto& waiting = *static_cast<Query*>(context);
                                      waiting.child->Retry(waiting);
                                    },
                                    query.Get()}));
  query->sent = TRY(
      Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                    {[](EFI_EVENT, void* context) { static_cast<Query*>(context)->sending = false; }, query.Get()}));
  // The token is written only once nothing can fail any more, so an error return leaves it as the
  // caller had it.
  token->Status = EFI_NOT_READY;
  token->RspData.H2AData = nullptr;
  // From here the list holds the query, until Complete adopts it again.
  Query& started = *query.Release();
  queries_.PushBack(started);
  ++query_count_;
  Send(started);
  return {};
}

// Send may complete and free the query, so it must not be used afterwards.
void Dns4Child::Retry(Query& query) {
  Send(query);
  RunDeferredCalls();
}

// Each try asks the next server; a transmit that fails uses up its try, as silence would.
void Dns4Child::Send(Query& query) {
  // With 2 servers and 3 tries the indexes are 0, 1, 0. At an interval of 2 seconds and no
  // answers, the tries go out at 0, 2 and 4 seconds, and the call at 6 seconds ends the query.
  if (query.tried == query.tries) return Complete(query, query.failure);
  const size_t index = query.tried % query.servers.size();
  query.asked[index] = true;
  ++query.tried;
  EFI_UDP4_PROTOCOL& udp = *udp_.Get();
  // The records below are reused for each try, so a transmit still under way is cancelled before
  // they are overwritten.
  if (query.sending) Ignore(udp.Cancel(&udp, &query.transmit));
  query.session = {.DestinationAddress = Ipv4ToNetwork(query.servers[index]), .DestinationPort = kServerPort};
  query.transmit_data = {
      .UdpSessionData = &query.session,
      .DataLength = static_cast<uint32_t>(query.message.size()),
      .FragmentCount = 1,
      .FragmentTable = {{static_cast<uint32_t>(query.message.size()), query.message.data()}},
  };
  query.transmit = {.Event = query.sent.Get(), .Status = EFI_NOT_READY, .Packet = {.TxData = &query.transmit_data}};
  query.sending = !EFI_ERROR(udp.Transmit(&udp, &query.transmit));
  // The timer fires once and is set anew by each try, also when the transmit failed; this is what
  // moves the query on.
  Ignore(query.retry.SetTimer(TimerRelative, Seconds(query.interval)));
}

void Dns4Child::PostReceive() {
  if (!receiving_) return;
  receive_.Status = EFI_NOT_READY;
  receive_.Packet.RxData = nullptr;
  if (EFI_ERROR(udp_->Receive(udp_.Get(), &receive_))) receiving_ = false;
}

void Dns4Child::TakeReceive() {
  // Taking the pointer out of the token makes sure that the same data is not handled or recycled
  // twice.
  EFI_UDP4_RECEIVE_DATA* data = std::exchange(receive_.Packet.RxData, nullptr);
  const EFI_STATUS status = receive_.Status;
  if (status == EFI_SUCCESS && data != nullptr) {
    if (auto bytes = Buffer::OfSize(data->DataLength)) {
      GatherFragmentBytes(std::span(data->FragmentTable, data->FragmentCount), 0, *bytes);
      // The data belongs to the UDP driver again once its recycle event is signalled, so the
      // payload and the session are both copied before that.
      const EFI_UDP4_SESSION_DATA session = data->UdpSession;
      Ignore(BootServices().SignalEvent(data->RecycleSignal));
      data = nullptr;
      TakeMessage(*bytes, Ipv4ToHost(session.SourceAddress), session.SourcePort);
    }
  }
  // Reached with data still held when the status was an error or the buffer could not be
  // allocated; the driver needs it back in either case.
  if (data != nullptr) Ignore(BootServices().SignalEvent(data->RecycleSignal));
  // An aborted receive means that the port is being shut down, so it is not posted again.
  if (status != EFI_ABORTED) PostReceive();
  RunDeferredCalls();
}

void Dns4Child::TakeMessage(Bytes message, uint32_t source, uint16_t source_port) {
  if (source_port != kServerPort || message.size() < sizeof(uint16_t)) return;
  // The id comes first in the message, in network order: the bytes 12 34 load as 0x3412 on a
  // little-endian machine and swap to 0x1234.
  const uint16_t id = std::byteswap(*ReadAt<uint16_t>(message, 0));
  Query* query = queries_.FindIf([&](const Query& waiting) {
    if (waiting.id != id) return false;
    for (size_t index = 0; index < waiting.servers.size(); ++index) {
      // Any server asked so far may answer, not just the latest, so a slow reply to the first try
      // still counts after the second went out.
      if (waiting.asked[index] && waiting.servers[index] == source) return true;
    }
    return false;
  });
  if (query == nullptr) return;
  Answer answer;
  switch (ReadAnswer(message, id, query->question, answer)) {
    case Verdict::kNotTheAnswer: return;
    // The next server is tried at once, without waiting for the timer. The failure is kept, so if
    // the remaining tries stay silent the query ends with EFI_DEVICE_ERROR instead of EFI_TIMEOUT.
    case Verdict::kServerFailed: query->failure = EFI_DEVICE_ERROR; return Send(*query);
    case Verdict::kAnswered: return Complete(*query, answer.status, std::move(answer.addresses));
  }
}

// The answer's record and its list are the caller's to free.
void Dns4Child::Complete(Query& query, EFI_STATUS status, Vector<uint32_t> addresses) {
  // Frees the query when this function returns, on every path. The reference stays valid until
  // then, but callers must not touch the query afterwards.
  const Box<Query> finished = Box<Query>::Adopt(&query);
  queries_.Remove(query);
  --query_count_;
  EFI_DNS4_COMPLETION_TOKEN& token = *query.token;
  token.RspData.H2AData = nullptr;
  if (status == EFI_SUCCESS) {
    Vector<EFI_IPv4_ADDRESS> list;
    for (const uint32_t address : addresses) {
      if (!list.Append(Ipv4ToNetwork(address))) status = EFI_OUT_OF_RESOURCES;
    }
    auto* answer = static_cast<DNS_HOST_TO_ADDR_DATA*>(PoolAllocZeroed(sizeof(DNS_HOST_TO_ADDR_DATA)));
    auto copy = CallersCopy(list.View());
    // The record and the list are delivered together or not at all; if either is lacking, whatever
    // was allocated is released and the token reports EFI_OUT_OF_RESOURCES.
    if (status == EFI_SUCCESS && answer != nullptr && copy) {
      *answer = {.IpCount = static_cast<uint32_t>(list.size()), .IpList = *copy};
      token.RspData.H2AData = answer;
    } else {
      PoolRelease(answer);
      if (copy) PoolRelease(*copy);
      status = EFI_OUT_OF_RESOURCES;
    }
  }
  // The transmit points into the query's message and session, so it is withdrawn before they are
  // freed.
  if (query.sending) Ignore(udp_->Cancel(udp_.Get(), &query.transmit));
  token.Status = status;
  // Comes last: once signalled, the caller may reuse or free the token, so its status and data
  // must already be in place.
  Ignore(BootServices().SignalEvent(token.Event));
}

// Lets the UDP driver make progress for callers that wait in a loop instead of relying on its
// timer.
Result<void> Dns4Child::Poll() {
  if (!configuration_) return EFI_NOT_STARTED;
  return udp_->Poll(udp_.Get());
}

Result<void> Dns4Child::Cancel(EFI_DNS4_COMPLETION_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!configuration_) return EFI_NOT_STARTED;
  bool found = false;
  for (Query& query : queries_) {
    if (token != nullptr && query.token != token) continue;
    Complete(query, EFI_ABORTED);
    found = true;
  }
  RunDeferredCalls();
  // A null token cancels all queries and succeeds even when none were waiting; a given token that
  // matches no query is EFI_NOT_FOUND.
  return found || token == nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Queries go first, because Complete may still need the UDP child to cancel a transmit. The port
// is then shut down before its receive event is closed and the child destroyed. It also works on a
// child that was never configured.
void Dns4Child::Reset() {
  while (Query* query = queries_.First()) Complete(*query, EFI_ABORTED);
  // Cleared before the port is shut down, so that PostReceive does nothing from here on.
  receiving_ = false;
  if (udp_) Ignore(udp_->Configure(udp_.Get(), nullptr));
  received_.Close();
  udp_.Destroy();
  configuration_.reset();
  configured_servers_.Clear();
}

Result<void> Install(EFI_HANDLE image) { return service_binding::InstallLayeredDriver<Dns4Service>(image); }

}  // namespace lumvo::firmware_core::network::dns4
