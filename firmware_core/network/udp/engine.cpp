// One UDP child: its configuration and ports, the datagrams that it sends through its IP child, and those that it
// takes from there, checks and hands to its receive tokens. Both IP versions run this code; their families say what
// differs.
#include "firmware_core/network/udp/engine.h"

#include "base/net/checksum.h"
#include "base/net/layer_utilities.h"
#include "base/net/udp_header.h"
#include "base/services/task_priority.h"
#include "firmware_core/devices/random/random.h"
#include "firmware_core/network/udp/ipv4_family.h"
#include "firmware_core/network/udp/ipv6_family.h"

namespace lumvo::firmware_core::network::udp {
namespace {

// Turns UDP calls into IP calls and back. Configure picks a port, starts an IP child and posts a
// receive there; TakeIpReceive passes arrivals to TakeDatagram or TakeIcmpError, and Deliver pairs
// them with waiting tokens. Transmit checks a token and builds the header, and SendWrap gives both
// to the IP child, whose completion ends in FinishTransmit. These paths share the queues and
// configuration_, so they run at TPL_CALLBACK; Reset takes everything down. Time-outs round up to
// seconds here: 1 gives 1, 1500000 gives 2, and 0 stays 0, which Tick reads as no limit.
uint64_t SecondsOfMicroseconds(uint32_t microseconds) { return (uint64_t{microseconds} + 999999) / 1000000; }

// The sum of bytes that lie in pieces; a piece that begins at an odd offset has its words shifted by a byte.
uint16_t SumFragments(const auto& fragments) {
  // Take the bytes 01 02 03 and then 04 05. Alone the second piece sums to 0405, but at offset 3
  // its bytes fall into the words 0304 and 0500, to which it adds 0004 and 0500; that is 0504, the
  // swapped sum.
  uint16_t sum = 0;
  uint64_t offset = 0;
  for (const auto& fragment : fragments) {
    const uint16_t piece = ChecksumBlock(BytesAt(fragment.FragmentBuffer, fragment.FragmentLength));
    sum = CombineChecksums(sum, offset % 2 == 0 ? piece : std::byteswap(piece));
    offset += fragment.FragmentLength;
  }
  return sum;
}

template <class Data>
auto FragmentsOf(const Data& data) {
  // The table is declared with one entry, and the others follow it in the same allocation, so its
  // extent must come from FragmentCount.
  return std::span(data.FragmentTable, data.FragmentCount);
}

template <class Data>
void GiveBack(Data* data) {
  // The signal returns the memory to its owner, so data must not be read afterwards.
  if (data != nullptr) Ignore(BootServices().SignalEvent(data->RecycleSignal));
}

template <class Token>
void Complete(Token& token, EFI_STATUS status) {
  // Written before the signal, since the event's notification reads it. After the signal the token
  // is its owner's again and is not touched.
  token.Status = status;
  Ignore(BootServices().SignalEvent(token.Event));
}

}  // namespace

template <class F>
ReceivedDatagram<F>::~ReceivedDatagram() {
  // The payload points into the IP child's buffers, so they go back when the datagram itself ends
  // and no earlier. A datagram that was not completed has nothing to give back.
  GiveBack(ip);
}

template <class F>
typename F::Protocol UdpChild<F>::Table() {
  // The entries are filled by position and must keep the protocol's order. The IPv6 protocol has
  // no Routes, so its table has seven entries instead of eight.
  if constexpr (F::kIpv6) {
    return {Method<&UdpChild::GetModeData>, Method<&UdpChild::Configure>, Method<&UdpChild::Groups>,
            Method<&UdpChild::Transmit>,    Method<&UdpChild::Receive>,   Method<&UdpChild::Cancel>,
            Method<&UdpChild::Poll>};
  } else {
    return {Method<&UdpChild::GetModeData>, Method<&UdpChild::Configure>, Method<&UdpChild::Groups>,
            Method<&UdpChild::Routes>,      Method<&UdpChild::Transmit>,  Method<&UdpChild::Receive>,
            Method<&UdpChild::Cancel>,      Method<&UdpChild::Poll>};
  }
}

template <class F>
UdpChild<F>::UdpChild(UdpService<F>& service)
    : Implements<UdpChild, typename F::Protocol>(Table()), service_(service) {}

template <class F>
UdpChild<F>::~UdpChild() {
  Reset();
}

template <class F>
Result<void> UdpChild<F>::InstallOn(EFI_HANDLE& handle) {
  return handle_.Install(handle, this->template Interface<>(), service_.BaseHandle(), service_.Agent());
}

template <class F>
Result<void> UdpChild<F>::Uninstall() {
  return handle_.Uninstall(service_.BaseHandle(), service_.Agent());
}

template <class F>
typename F::Address UdpChild<F>::CurrentStation() const {
  // Without a configuration there is no IP child to ask, and the caller gets the zero address.
  if (!IsConfigured()) return {};
  return F::CurrentStation(*ip_.Get(), *configuration_);
}

template <class F>
bool UdpChild<F>::Accepts(uint16_t destination_port, const Address& source, uint16_t source_port) const {
  if (!IsConfigured()) return false;
  const ConfigData& own = *configuration_;
  if (own.AcceptAnyPort == 0 && own.StationPort != destination_port) return false;
  // Zero in the configured remote address or port matches whatever comes. With remote port 53 and
  // no address, a datagram from port 53 of another host passes, and one from port 54 does not.
  const Address remote = F::Remote(own);
  return (F::IsZero(remote) || remote == source) && (own.RemotePort == 0 || own.RemotePort == source_port);
}

template <class F>
Result<void> UdpChild<F>::GetModeData(ConfigData* configuration, typename F::IpModeData* ip_mode,
                                      EFI_MANAGED_NETWORK_CONFIG_DATA* network_configuration,
                                      EFI_SIMPLE_NETWORK_MODE* network_mode) {
  const RaisedTpl raised(TPL_CALLBACK);
  // The service's own IP child, which is never configured, still tells of the link.
  IpProtocol& ip = IsConfigured() ? *ip_.Get() : service_.Base();
  // Asked even for an unconfigured child, so that the caller gets the IP and network data although
  // the call then returns EFI_NOT_STARTED.
  const EFI_STATUS below = ip.GetModeData(&ip, ip_mode, network_configuration, network_mode);
  if (!IsConfigured()) return EFI_NOT_STARTED;
  if (configuration != nullptr) *configuration = *configuration_;
  // EFI_NOT_STARTED from below is not passed on, since the caller would read it as a statement
  // about this child, which is configured.
  return below == EFI_NOT_STARTED ? EFI_SUCCESS : below;
}

// A configured child may change only what each datagram carries and its time-outs.
template <class F>
Result<void> UdpChild<F>::CheckChange(const ConfigData& requested) const {
  const ConfigData& own = *configuration_;
  // Flags are compared as truth values, because a BOOLEAN of 1 and one of 2 mean the same. A
  // requested station port of 0 names no port and so agrees with the one already held.
  const bool same = F::SameBinding(requested, own) && (requested.AcceptAnyPort != 0) == (own.AcceptAnyPort != 0) &&
                    (requested.AllowDuplicatePort != 0) == (own.AllowDuplicatePort != 0) &&
                    (requested.StationPort == 0 || requested.StationPort == own.StationPort) &&
                    F::Remote(requested) == F::Remote(own) && requested.RemotePort == own.RemotePort;
  return same ? EFI_SUCCESS : EFI_ALREADY_STARTED;
}

// Port 0 takes a free one from the dynamic range, starting at a random place so that a peer cannot guess it.
template <class F>
Result<uint16_t> UdpChild<F>::ChoosePort(const ConfigData& requested) const {
  const Address station = F::Station(requested);
  if (requested.StationPort != 0) {
    if (requested.AllowDuplicatePort == 0 && service_.IsPortTaken(*this, requested.StationPort, station))
      return EFI_ACCESS_DENIED;
    return requested.StationPort;
  }
  constexpr uint32_t kFirstDynamicPort = 49152, kDynamicPorts = 65536 - kFirstDynamicPort;
  const auto start = static_cast<uint32_t>(devices::random::CoreGenerator().Below(kDynamicPorts));
  for (uint32_t step = 0; step < kDynamicPorts; ++step) {
    // Goes through the range once and wraps at its end: with start at 16383, the first step tries
    // 65535 and the second 49152. After 16384 ports without a free one the caller gets
    // EFI_OUT_OF_RESOURCES.
    const auto port = static_cast<uint16_t>(kFirstDynamicPort + (start + step) % kDynamicPorts);
    if (!service_.IsPortTaken(*this, port, station)) return port;
  }
  return EFI_OUT_OF_RESOURCES;
}

template <class F>
Result<void> UdpChild<F>::StartIp(const ConfigData& requested) {
  ip_ = TRY(service_binding::LowerChild<IpProtocol>::Create(service_.Controller(), service_.Agent()));
  // Kept in a member because Transmit needs to know later what the IP child was really given.
  ip_settings_ = F::IpSettings(requested, kIpProtocolUdp);
  const EFI_STATUS status = ip_->Configure(ip_.Get(), &ip_settings_);
  // EFI_NO_MAPPING says that the IP child has no address yet. The child is kept, and the status
  // travels up so that Configure can finish its work and still report it.
  if (EFI_ERROR(status) && status != EFI_NO_MAPPING) {
    ip_.Destroy();
    return status;
  }
  ip_received_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&UdpChild::TakeIpReceive>(*this)));
  ip_receive_ = {.Event = ip_received_.Get(), .Status = EFI_NOT_READY, .Packet = {}};
  return status;
}

template <class F>
Result<void> UdpChild<F>::Configure(const ConfigData* requested) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (requested == nullptr) {
    Reset();
    return {};
  }
  if (!F::IsValid(*requested)) return EFI_INVALID_PARAMETER;
  if (IsConfigured()) {
    TRY(CheckChange(*requested));
    // The IP child is left as it was. The port is put back after the copy, because the request may
    // carry 0 where ChoosePort had found a free one.
    const uint16_t port = configuration_->StationPort;
    ConfigData& own = *configuration_;
    own = *requested;
    own.StationPort = port;
    return {};
  }
  ConfigData chosen = *requested;
  chosen.StationPort = TRY(ChoosePort(*requested));
  const Result<void> started = StartIp(chosen);
  if (!started && started.error() != EFI_NO_MAPPING) {
    // StartIp can also fail after the IP child is configured, when its event cannot be created,
    // and the child must not outlive that.
    ip_.Destroy();
    return started;
  }
  // Set before the first receive is posted, since Accepts refuses what arrives without a
  // configuration and TakeDatagram reads the time-out from it.
  configuration_ = chosen;
  receiving_ = true;
  PostIpReceive();
  // This may be EFI_NO_MAPPING, with the child configured all the same.
  return started;
}

template <class F>
Result<void> UdpChild<F>::Groups(BOOLEAN join, const typename F::WireAddress* group) {
  // A null group is valid when leaving, where it stands for all the groups joined; joining needs
  // an address.
  if ((join != 0 && group == nullptr) || (group != nullptr && !F::IsMulticast(*group))) return EFI_INVALID_PARAMETER;
  const RaisedTpl raised(TPL_CALLBACK);
  if (!IsConfigured()) return EFI_NOT_STARTED;
  return ip_->Groups(ip_.Get(), join, group);
}

template <class F>
Result<void> UdpChild<F>::Routes(BOOLEAN delete_route, const EFI_IPv4_ADDRESS& subnet, const EFI_IPv4_ADDRESS& mask,
                                 const EFI_IPv4_ADDRESS& gateway) {
  if constexpr (F::kIpv6) {
    return EFI_UNSUPPORTED;
  } else {
    const RaisedTpl raised(TPL_CALLBACK);
    if (!IsConfigured()) return EFI_NOT_STARTED;
    return ip_->Routes(ip_.Get(), delete_route, &subnet, &mask, &gateway);
  }
}

template <class F>
Result<void> UdpChild<F>::Poll() {
  if (!IsConfigured()) return EFI_NOT_STARTED;
  return ip_->Poll(ip_.Get());
}

template <class F>
bool UdpChild<F>::IsQueued(const Token& token) const {
  // Two tokens with one event clash as much as one token queued twice, since a signal could not
  // tell which of them is done.
  const auto same = [&](const Token& other) { return &other == &token || other.Event == token.Event; };
  for (const TransmitWrap<F>& wrap : transmits_) {
    if (wrap.token != nullptr && same(*wrap.token)) return true;
  }
  bool found = false;
  // The cast is there because the visit is not const; the visitor changes nothing in the map.
  Ignore(const_cast<KeyValueMap&>(receive_tokens_).VisitKeyValuePairs([&](KeyValueMap::Item& item) -> Result<void> {
    found = found || same(*static_cast<Token*>(item.key));
    return {};
  }));
  return found;
}

template <class F>
Result<void> UdpChild<F>::CheckTransmit(const typename F::TransmitData& data) const {
  if (data.DataLength == 0 || data.FragmentCount == 0) return EFI_INVALID_PARAMETER;
  uint64_t total = 0;
  for (const typename F::FragmentData& fragment : std::span(data.FragmentTable, data.FragmentCount)) {
    if (fragment.FragmentBuffer == nullptr || fragment.FragmentLength == 0) return EFI_INVALID_PARAMETER;
    // Added up in 64 bits, so that lengths such as 0xFFFFFFFF and 2 cannot wrap to 1 and match a
    // small DataLength.
    total += fragment.FragmentLength;
  }
  if (total != data.DataLength) return EFI_INVALID_PARAMETER;
  const ConfigData& own = *configuration_;
  TRY(F::CheckSend(data, own));
  // Session data replaces the configured remote end field by field: a session with port 69 and a
  // zero address goes to the configured address at port 69. Transmit makes the same choice again,
  // and the two must agree.
  Address destination = F::Remote(own);
  uint16_t destination_port = own.RemotePort;
  if (const typename F::SessionData* session = data.UdpSessionData) {
    if (!F::IsZero(F::FromWire(session->DestinationAddress))) destination = F::FromWire(session->DestinationAddress);
    if (session->DestinationPort != 0) destination_port = session->DestinationPort;
  }
  if (F::IsZero(destination) || destination_port == 0) return EFI_INVALID_PARAMETER;
  if (data.DataLength > F::kLargestPayload) return EFI_BAD_BUFFER_SIZE;
  return {};
}

template <class F>
Result<void> UdpChild<F>::Transmit(Token& token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!IsConfigured()) return EFI_NOT_STARTED;
  if (token.Event == nullptr || token.Packet.TxData == nullptr) return EFI_INVALID_PARAMETER;
  const typename F::TransmitData& data = *token.Packet.TxData;
  TRY(CheckTransmit(data));
  // Must come before the token's status is written, since a token that is still queued would lose
  // its state.
  if (IsQueued(token)) return EFI_ACCESS_DENIED;

  const ConfigData& own = *configuration_;
  const typename F::SessionData* session = data.UdpSessionData;
  const Address destination = session != nullptr && !F::IsZero(F::FromWire(session->DestinationAddress))
                                  ? F::FromWire(session->DestinationAddress)
                                  : F::Remote(own);
  Address source = session != nullptr ? F::FromWire(session->SourceAddress) : Address{};
  // Remembers whether the caller left the source open, since source is filled in below and
  // Override needs to know the difference.
  const bool own_source = F::IsZero(source);
  // The checksum covers the source, so it must be known now, even where the IP child chooses it.
  const Address chosen = F::SourceFor(*ip_.Get(), own, destination);
  if (own_source) {
    source = chosen;
    if (F::IsZero(source) && F::NeedsSource(own)) return EFI_NO_MAPPING;
  } else if (F::kIpv6 && !(source == chosen)) {
    // The IPv6 child has no way to send from another address than its own choice.
    return EFI_INVALID_PARAMETER;
  }
  // CheckTransmit has held DataLength to F::kLargestPayload, on which the narrowing of the length
  // relies. The length includes the header's 8 bytes, so 100 bytes of data give 108.
  const UdpHeader header{
      .source_port = session != nullptr && session->SourcePort != 0 ? session->SourcePort : own.StationPort,
      .destination_port =
          session != nullptr && session->DestinationPort != 0 ? session->DestinationPort : own.RemotePort,
      .length = static_cast<uint16_t>(UdpHeader::kSize + data.DataLength),
  };
  const std::span<const typename F::FragmentData> fragments(data.FragmentTable, data.FragmentCount);
  // A computed 0 goes out as all ones, which is required over IPv6 and allowed over IPv4.
  const uint16_t checksum =
      header.ComputeChecksum(F::SumPseudoHeader(source, destination, header.length), SumFragments(fragments));

  Box<TransmitWrap<F>> wrap = TRY(MakeBox<TransmitWrap<F>>());
  wrap->token = &token;
  wrap->life = SecondsOfMicroseconds(own.TransmitTimeout);
  UdpHeader finished = header;
  finished.checksum = checksum;
  ByteWriter writer(wrap->header);
  TRY(finished.Write(writer));
  // The IP child keeps what it was configured with; a later change of what datagrams carry goes with each.
  wrap->overridden = F::Override(own, ip_settings_, data, source, own_source, wrap->override);
  // The caller's UDP fragments are handed down as IP fragments without a copy, which works while
  // both types have the same layout; the assertion stops a build in which their sizes differ.
  static_assert(sizeof(typename F::FragmentData) == sizeof(typename F::IpFragment));
  const auto tail = std::span(reinterpret_cast<const typename F::IpFragment*>(fragments.data()), fragments.size());
  token.Status = EFI_NOT_READY;
  // Taken before the Box is moved from. The wrap itself stays where it is in memory, so the view
  // holds after the move.
  const Bytes head(wrap->header);
  return SendWrap(std::move(wrap), destination, head, tail);
}

// The head, which the wrap holds, goes in front of the tail's fragments; the wrap lives until the IP child completes
// it.
template <class F>
Result<void> UdpChild<F>::SendWrap(Box<TransmitWrap<F>> wrap, const Address& destination, Bytes head,
                                   std::span<const typename F::IpFragment> tail) {
  using IpTransmitData = typename F::IpTransmitData;
  const size_t count = tail.size() + 1;
  // The structure already has room for one fragment, hence count - 1 more: three fragments of the
  // caller and the head make four, with space added for three.
  wrap->transmit_data = TRY(Buffer::OfSize(sizeof(IpTransmitData) + (count - 1) * sizeof(typename F::IpFragment)));
  auto& data = *reinterpret_cast<IpTransmitData*>(wrap->transmit_data.data());
  const std::span table(data.FragmentTable, count);
  uint64_t total = head.size();
  // Lengths and pointers are copied but no payload, so the caller's buffers must stay in place
  // until its token completes.
  table[0] = {static_cast<uint32_t>(head.size()), const_cast<uint8_t*>(head.data())};
  for (size_t index = 0; index < tail.size(); ++index) {
    table[index + 1] = tail[index];
    total += tail[index].FragmentLength;
  }
  data.DestinationAddress = F::ToWire(destination);
  data.OverrideData = wrap->overridden ? &wrap->override : nullptr;
  if constexpr (F::kIpv6) {
    data.ExtHdrsLength = 0;
    data.ExtHdrs = nullptr;
    // An override names its own protocol, which SendPortUnreachable needs because its message is
    // not UDP.
    data.NextHeader = wrap->overridden ? wrap->override.Protocol : kIpProtocolUdp;
    data.DataLength = static_cast<uint32_t>(total);
  } else {
    data.TotalDataLength = static_cast<uint32_t>(total);
  }
  data.FragmentCount = static_cast<uint32_t>(count);
  // FinishTransmit frees the wrap, so sent must not be used once the deferred calls run.
  wrap->done = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                                 {[](EFI_EVENT, void* context) {
                                    auto& sent = *static_cast<TransmitWrap<F>*>(context);
                                    sent.child->FinishTransmit(sent);
                                    RunDeferredCalls();
                                  },
                                  wrap.Get()}));
  wrap->child = this;
  wrap->ip_token = {.Event = wrap->done.Get(), .Status = EFI_NOT_READY, .Packet = {.TxData = &data}};
  transmits_.PushBack(*wrap);
  TRY(ip_->Transmit(ip_.Get(), &wrap->ip_token));
  // The IP child has accepted the token, so the wrap now lives without a Box until FinishTransmit
  // adopts it. The completion event runs at TPL_CALLBACK, the level that Transmit already holds,
  // so it cannot free the wrap before this line.
  Ignore(wrap.Release());
  return {};
}

template <class F>
void UdpChild<F>::FinishTransmit(TransmitWrap<F>& wrap) {
  // Adopting the wrap frees it when this method returns, after the caller's token is completed
  // from it. Callers must not use the wrap afterwards.
  const Box<TransmitWrap<F>> owned = Box<TransmitWrap<F>>::Adopt(&wrap);
  transmits_.Remove(wrap);
  // Port unreachable messages have no token, and their end is reported to nobody.
  if (wrap.token != nullptr) Complete(*wrap.token, wrap.ip_token.Status);
}

// The IP child completes the token at once when it cancels it, and the wrap goes with it.
template <class F>
void UdpChild<F>::AbortTransmit(TransmitWrap<F>& wrap, EFI_STATUS status) {
  Ignore(ip_->Cancel(ip_.Get(), &wrap.ip_token));
  // Replaces the status of a send that was open or aborted, so a time-out reads EFI_TIMEOUT
  // instead of EFI_ABORTED. A send that had already finished keeps its real result.
  if (wrap.ip_token.Status == EFI_NOT_READY || wrap.ip_token.Status == EFI_ABORTED) wrap.ip_token.Status = status;
  FinishTransmit(wrap);
}

template <class F>
Result<void> UdpChild<F>::Receive(Token& token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!IsConfigured()) return EFI_NOT_STARTED;
  if (token.Event == nullptr) return EFI_INVALID_PARAMETER;
  if (IsQueued(token)) return EFI_ACCESS_DENIED;
  token.Status = EFI_NOT_READY;
  token.Packet.RxData = nullptr;
  TRY(receive_tokens_.AppendKeyValuePair(&token, nullptr));
  // A datagram or an ICMP error may already wait, in which case the token completes before Receive
  // returns.
  Deliver();
  RunDeferredCalls();
  return {};
}

template <class F>
Result<void> UdpChild<F>::Cancel(Token* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!IsConfigured()) return EFI_NOT_STARTED;
  bool found = false;
  for (TransmitWrap<F>& wrap : transmits_) {
    // A wrap without a token carries a message of the child's own, which is not the caller's to
    // cancel.
    if (wrap.token == nullptr || (token != nullptr && wrap.token != token)) continue;
    AbortTransmit(wrap, EFI_ABORTED);
    found = true;
  }
  Ignore(receive_tokens_.VisitKeyValuePairs([&](KeyValueMap::Item& item) -> Result<void> {
    auto* waiting = static_cast<Token*>(item.key);
    if (token != nullptr && waiting != token) return {};
    // Removed before it completes, so that its owner finds it free to queue again.
    receive_tokens_.RemoveKeyValuePair(item);
    Complete(*waiting, EFI_ABORTED);
    found = true;
    return {};
  }));
  RunDeferredCalls();
  // Cancelling everything succeeds even if nothing waited, while a named token that is not found
  // gives EFI_NOT_FOUND.
  return found || token == nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

template <class F>
void UdpChild<F>::PostIpReceive() {
  if (!receiving_) return;
  // One token serves each receive in turn, so what the last completion left in it is cleared
  // first.
  ip_receive_.Status = EFI_NOT_READY;
  ip_receive_.Packet.RxData = nullptr;
  if (EFI_ERROR(ip_->Receive(ip_.Get(), &ip_receive_))) receiving_ = false;
}

// Every completion but a cancel is followed by the next receive, so that one bad datagram or a lack of memory does
// not end reception.
template <class F>
void UdpChild<F>::TakeIpReceive() {
  IpReceiveData* data = ip_receive_.Packet.RxData;
  const EFI_STATUS status = ip_receive_.Status;
  // Taken out of the token because Reset gives back what it finds there, and the same data must
  // not go back twice.
  ip_receive_.Packet.RxData = nullptr;
  if (!receiving_ || status == EFI_ABORTED) {
    GiveBack(data);
    return;
  }
  if (data != nullptr && status == EFI_ICMP_ERROR) {
    TakeIcmpError(*data);
    GiveBack(data);
  } else if (data != nullptr && status == EFI_SUCCESS) {
    // TakeDatagram gives the data back itself or keeps it for the receiver, hence no GiveBack in
    // this branch.
    TakeDatagram(*data);
  } else {
    GiveBack(data);
  }
  PostIpReceive();
  RunDeferredCalls();
}

template <class F>
void UdpChild<F>::TakeDatagram(IpReceiveData& data) {
  const auto fragments = FragmentsOf(data);
  uint8_t header_bytes[UdpHeader::kSize]{};
  // The header may be split between fragments, so it is copied together. From a datagram shorter
  // than 8 bytes the reader sees just the bytes that were there, not the zeros behind them.
  const size_t gathered = GatherFragmentBytes(fragments, 0, header_bytes);
  ByteReader reader(Bytes(header_bytes).first(gathered));
  const auto header = UdpHeader::Parse(reader, data.DataLength);
  if (!header || data.Header == nullptr || (F::kChecksumRequired && header->checksum == UdpHeader::kNoChecksum)) {
    GiveBack(&data);
    return;
  }
  const Address source = F::Source(data);
  const Address destination = F::Destination(data);

  // The payload views the IP child's fragments: past the header, up to the length that the header gives.
  Vector<typename F::FragmentData> payload;
  // With fragments of 5 and 20 bytes and a payload of 12, the first fragment lowers skip from 8 to
  // 3, and the second gives min(17, 12) = 12 bytes from offset 3. Bytes past the header's length
  // are not taken.
  size_t skip = UdpHeader::kSize, left = header->PayloadLength();
  for (const typename F::IpFragment& fragment : fragments) {
    if (left == 0) break;
    if (skip >= fragment.FragmentLength) {
      skip -= fragment.FragmentLength;
      continue;
    }
    const auto count = static_cast<uint32_t>(std::min<size_t>(fragment.FragmentLength - skip, left));
    if (!payload.Append({count, static_cast<uint8_t*>(fragment.FragmentBuffer) + skip})) {
      GiveBack(&data);
      return;
    }
    left -= count;
    skip = 0;
  }
  const uint16_t pseudo = F::SumPseudoHeader(source, destination, header->length);
  // Something left over means that the fragments hold less than the header claims. The checksum
  // can be judged only now, since it covers the payload as cut to that length.
  if (left != 0 || !header->HasValidChecksum(pseudo, SumFragments(payload.View()))) {
    GiveBack(&data);
    return;
  }
  if (!Accepts(header->destination_port, source, header->source_port)) {
    // The service sees the datagram while its memory is still held; it goes back right after, so
    // no reference may be kept past this call.
    service_.NoteUnclaimed(*this, data, header->destination_port, header->source_port);
    GiveBack(&data);
    return;
  }

  using ReceiveData = typename F::ReceiveData;
  auto datagram = MakeBox<ReceivedDatagram<F>>();
  // At least 1, because the record contains one entry in any case: with an empty payload,
  // table_size - 1 would otherwise wrap below zero.
  const size_t table_size = std::max<size_t>(payload.size(), 1);
  auto record = Buffer::OfSize(sizeof(ReceiveData) + (table_size - 1) * sizeof(typename F::FragmentData));
  if (!datagram || !record) {
    GiveBack(&data);
    return;
  }
  ReceivedDatagram<F>& kept = **datagram;
  kept.record = std::move(*record);
  // The receiver signals this event when it has read the data. The notification then frees the
  // whole datagram, and its destructor returns the IP child's buffers.
  auto recycle = Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                               {[](EFI_EVENT, void* context) {
                                  Box<ReceivedDatagram<F>>::Adopt(static_cast<ReceivedDatagram<F>*>(context)).Reset();
                                },
                                &kept});
  if (!recycle) {
    GiveBack(&data);
    return;
  }
  kept.recycle = std::move(*recycle);
  // Set once nothing can fail any more: the destructor gives back what ip points to, and the
  // failure paths above have already done that themselves.
  kept.ip = &data;
  kept.life = SecondsOfMicroseconds(configuration_->ReceiveTimeout);
  ReceiveData& received = kept.Data();
  received = {
      .TimeStamp = {},
      .RecycleSignal = kept.recycle.Get(),
      .UdpSession = {F::ToWire(source), header->source_port, F::ToWire(destination), header->destination_port},
      .DataLength = static_cast<uint32_t>(header->PayloadLength()),
      .FragmentCount = static_cast<uint32_t>(payload.size()),
      .FragmentTable = {},
  };
  std::ranges::copy(payload.View(), received.FragmentTable);
  // A full queue loses its oldest datagram, which bounds the memory held for a receiver that does
  // not keep up and leaves it the newest data.
  if (received_count_ == kQueueLimit) {
    Box<ReceivedDatagram<F>>::Adopt(received_.PopFront()).Reset();
    --received_count_;
  }
  received_.PushBack(*datagram->Release());
  ++received_count_;
  Deliver();
}

// An error that a router or the peer sent about a datagram of this child: reported to the next receive token.
template <class F>
void UdpChild<F>::TakeIcmpError(const IpReceiveData& data) {
  auto bytes = Buffer::OfSize(data.DataLength);
  // The fragments are copied into one run of bytes for the parser, and an error message that
  // cannot be gathered whole is ignored.
  if (!bytes || GatherFragmentBytes(FragmentsOf(data), 0, *bytes) != data.DataLength) return;
  const auto quoted = F::ParseIcmpError(*bytes);
  if (!quoted) return;
  const ConfigData& own = *configuration_;
  const Address station = F::Station(own);
  const Address remote = F::Remote(own);
  // The error quotes a datagram that went out, so the roles are turned round from Accepts: its
  // source is held against this child's station and its destination against the remote end. A zero
  // address or remote port in the configuration matches whatever is quoted.
  if (quoted->source_port != own.StationPort || (!F::IsZero(station) && station != quoted->source) ||
      (!F::IsZero(remote) && remote != quoted->destination) ||
      (own.RemotePort != 0 && own.RemotePort != quoted->destination_port))
    return;
  // A flag and not a count: three errors that arrive while no token waits are reported once.
  icmp_error_pending_ = true;
  Deliver();
}

template <class F>
void UdpChild<F>::Deliver() {
  while (!receive_tokens_.empty() && (icmp_error_pending_ || !received_.empty())) {
    auto& token = *static_cast<Token*>(receive_tokens_.TakeFirstKeyValuePair());
    // An error goes ahead of the queued datagrams and uses up one token; the exchange clears it,
    // so the next token gets data again.
    if (std::exchange(icmp_error_pending_, false)) {
      token.Packet.RxData = nullptr;
      Complete(token, EFI_ICMP_ERROR);
      continue;
    }
    ReceivedDatagram<F>& datagram = *received_.PopFront();
    --received_count_;
    // Listed as delivered before the token is signalled, since the receiver may give the datagram
    // back as soon as it learns of it.
    delivered_.PushBack(datagram);
    token.Packet.RxData = &datagram.Data();
    Complete(token, EFI_SUCCESS);
  }
}

template <class F>
void UdpChild<F>::Tick() {
  for (ReceivedDatagram<F>& datagram : received_) {
    // A life of 0 has no limit. A life of 2 falls to 1 at the first tick, and the datagram is
    // dropped at the second. Lives are counted in seconds, so the ticks must come one second
    // apart.
    if (datagram.life == 0 || --datagram.life != 0) continue;
    --received_count_;
    Box<ReceivedDatagram<F>>::Adopt(&datagram).Reset();
  }
  for (TransmitWrap<F>& wrap : transmits_) {
    if (wrap.token != nullptr && wrap.life != 0 && --wrap.life == 0) AbortTransmit(wrap, EFI_TIMEOUT);
  }
}

template <class F>
void UdpChild<F>::SendPortUnreachable(const IpReceiveData& datagram) {
  auto wrap = MakeBox<TransmitWrap<F>>();
  // A message that cannot be built or stored is given up without a report.
  if (!wrap || !F::BuildPortUnreachable(datagram, (*wrap)->message, (*wrap)->override)) return;
  (*wrap)->overridden = true;
  const Bytes head((*wrap)->message);
  // The wrap has no token, so Cancel and Tick pass it by, and the IP child's completion or Reset
  // ends it. The head lies inside the wrap, which keeps it alive as long as the send.
  Ignore(SendWrap(std::move(*wrap), F::Source(datagram), head, {}));
}

template <class F>
void UdpChild<F>::Reset() {
  // Cleared first, so that an IP completion handled while the rest is taken down does not post
  // another receive.
  receiving_ = false;
  // Null cancels everything that the IP child still holds for this one; the caller's tokens are
  // completed by the loops that follow. On a child that was not configured there is no IP child,
  // and the loops find nothing.
  if (ip_) Ignore(ip_->Cancel(ip_.Get(), nullptr));
  while (TransmitWrap<F>* wrap = transmits_.First()) AbortTransmit(*wrap, EFI_ABORTED);
  while (auto* token = static_cast<Token*>(receive_tokens_.TakeFirstKeyValuePair())) {
    token->Packet.RxData = nullptr;
    Complete(*token, EFI_ABORTED);
  }
  while (ReceivedDatagram<F>* datagram = received_.PopFront()) Box<ReceivedDatagram<F>>::Adopt(datagram).Reset();
  received_count_ = 0;
  icmp_error_pending_ = false;
  // What was delivered stays the receiver's until it gives it back.
  while (ReceivedDatagram<F>* datagram = delivered_.PopFront()) static_cast<void>(datagram);
  // The IP child may have completed the receive with data that TakeIpReceive has not seen yet.
  // That data goes back while the IP child still exists, and the event is closed before its owner
  // is destroyed.
  GiveBack(std::exchange(ip_receive_.Packet.RxData, nullptr));
  ip_received_.Close();
  ip_.Destroy();
  configuration_.reset();
}

// The templates are defined here and not in the header, so these lines provide the code for both
// families; a further family would need its own pair.
template struct ReceivedDatagram<Udp4Family>;
template class UdpChild<Udp4Family>;
template struct ReceivedDatagram<Udp6Family>;
template class UdpChild<Udp6Family>;

}  // namespace lumvo::firmware_core::network::udp
