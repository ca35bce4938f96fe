// One UDP child: its configuration and ports, the datagrams that it sends through its IPv4 child, and those that it
// takes from there, checks and hands to its receive tokens.
#include "base/net/address.h"
#include "base/net/checksum.h"
#include "base/net/control_messages.h"
#include "base/net/ip_headers.h"
#include "base/net/layer_utilities.h"
#include "base/net/udp_header.h"
#include "base/services/task_priority.h"
#include "firmware_core/devices/random/random.h"
#include "firmware_core/network/udp4/service.h"

namespace lumvo::firmware_core::network::udp4 {
namespace {

// The largest payload that fits a datagram of 65535 bytes behind the smallest IPv4 header.
constexpr uint32_t kLargestPayload = Ipv4Header::kMaximumTotalLength - Ipv4Header::kMinimumSize - UdpHeader::kSize;
// The time to live of port-unreachable messages; datagrams sent for a caller take theirs from the
// configuration.
constexpr uint8_t kDefaultTimeToLive = 64;
constexpr size_t kQuotedDatagramBytes = 8;  // Of the datagram that a port-unreachable message quotes.
constexpr uint8_t kPortUnreachable = 3;

// Time-outs are counted in one-second ticks, so a part of a second rounds up: 1 gives 1, 1500000
// gives 2, and 0 stays 0, which means no time-out. The sum is done in 64 bits because adding
// 999999 to a large 32-bit value would wrap.
uint64_t SecondsOfMicroseconds(uint32_t microseconds) { return (uint64_t{microseconds} + 999999) / 1000000; }

// Takes an address in host order. Classes above C, which hold multicast and reserved addresses,
// are refused along with zero and the limited broadcast.
bool IsUsableUnicast(uint32_t address) {
  return address != 0 && address != kIpv4Broadcast && ClassifyIpv4Address(address) <= Ipv4AddressClass::kC;
}

// The sum of bytes that lie in pieces; a piece that begins at an odd offset has its words shifted by a byte.
uint16_t SumFragments(const auto& fragments) {
  // Offset counts the bytes before the current piece. With pieces of 3 and 4 bytes the second
  // starts at offset 3, so its bytes fall into the opposite halves of the 16-bit words and its sum
  // is swapped before it is added.
  uint16_t sum = 0;
  uint64_t offset = 0;
  for (const auto& fragment : fragments) {
    const uint16_t piece = ChecksumBlock(BytesAt(fragment.FragmentBuffer, fragment.FragmentLength));
    sum = CombineChecksums(sum, offset % 2 == 0 ? piece : std::byteswap(piece));
    offset += fragment.FragmentLength;
  }
  return sum;
}

std::span<const EFI_IP4_FRAGMENT_DATA> FragmentsOf(const EFI_IP4_RECEIVE_DATA& data) {
  return {data.FragmentTable, data.FragmentCount};
}

size_t GatherBytes(std::span<const EFI_IP4_FRAGMENT_DATA> fragments, size_t offset, MutableBytes destination) {
  return GatherFragmentBytes(fragments, offset, destination);
}

// Signalling the recycle event returns the buffers to the IPv4 child, so data must not be read
// afterwards. Null is accepted and does nothing.
void GiveBack(EFI_IP4_RECEIVE_DATA* data) {
  if (data != nullptr) Ignore(BootServices().SignalEvent(data->RecycleSignal));
}

// The status is written before the signal because the token's owner may look at it as soon as the
// event fires. Anything else in the token, such as RxData, must be set before this call.
void Complete(EFI_UDP4_COMPLETION_TOKEN& token, EFI_STATUS status) {
  token.Status = status;
  Ignore(BootServices().SignalEvent(token.Event));
}

}  // namespace

// A kept datagram owns the IPv4 child's buffers that its payload points into, and they go back
// here. While ip is still null nothing is given back.
ReceivedDatagram::~ReceivedDatagram() { GiveBack(ip); }

// The methods stand in the order of the members of EFI_UDP4_PROTOCOL.
Udp4Child::Udp4Child(Udp4Service& service)
    : Implements({Method<&Udp4Child::GetModeData>, Method<&Udp4Child::Configure>, Method<&Udp4Child::Groups>,
                  Method<&Udp4Child::Routes>, Method<&Udp4Child::Transmit>, Method<&Udp4Child::Receive>,
                  Method<&Udp4Child::Cancel>, Method<&Udp4Child::Poll>}),
      service_(service) {}

Udp4Child::~Udp4Child() { Reset(); }

Result<void> Udp4Child::InstallOn(EFI_HANDLE& handle) {
  return handle_.Install(handle, Interface(), service_.BaseHandle(), service_.Agent());
}

Result<void> Udp4Child::Uninstall() { return handle_.Uninstall(service_.BaseHandle(), service_.Agent()); }

// The address in host order, or 0 when there is none: the child is not configured, or it uses the
// default address and the IPv4 child has none yet. The default address is asked for anew on each
// call because it can arrive after Configure.
uint32_t Udp4Child::CurrentStation() const {
  if (!IsConfigured()) return 0;
  if (configuration_->UseDefaultAddress == 0) return Ipv4ToHost(configuration_->StationAddress);
  EFI_IP4_MODE_DATA mode{};
  if (EFI_ERROR(ip_->GetModeData(ip_.Get(), &mode, nullptr, nullptr)) || mode.IsConfigured == 0) return 0;
  return Ipv4ToHost(mode.ConfigData.StationAddress);
}

bool Udp4Child::Accepts(uint16_t destination_port, uint32_t source, uint16_t source_port) const {
  if (!IsConfigured()) return false;
  const EFI_UDP4_CONFIG_DATA& own = *configuration_;
  if (own.AcceptAnyPort == 0 && own.StationPort != destination_port) return false;
  const uint32_t remote = Ipv4ToHost(own.RemoteAddress);
  return (remote == 0 || remote == source) && (own.RemotePort == 0 || own.RemotePort == source_port);
}

Result<void> Udp4Child::GetModeData(EFI_UDP4_CONFIG_DATA* configuration, EFI_IP4_MODE_DATA* ip_mode,
                                    EFI_MANAGED_NETWORK_CONFIG_DATA* network_configuration,
                                    EFI_SIMPLE_NETWORK_MODE* network_mode) {
  const RaisedTpl raised(TPL_CALLBACK);
  // The service's own IPv4 child, which is never configured, still tells of the link.
  EFI_IP4_PROTOCOL& ip = IsConfigured() ? *ip_.Get() : service_.Base();
  // Asked before the check below, so that a caller of an unconfigured child gets the IPv4 and link
  // details along with EFI_NOT_STARTED.
  const EFI_STATUS below = ip.GetModeData(&ip, ip_mode, network_configuration, network_mode);
  if (!IsConfigured()) return EFI_NOT_STARTED;
  if (configuration != nullptr) *configuration = *configuration_;
  // This child is configured at this point, so EFI_NOT_STARTED from below must not reach the
  // caller as if it were not.
  return below == EFI_NOT_STARTED ? EFI_SUCCESS : below;
}

// A configured child may change only what each datagram carries: its type of service, time to live, fragmenting and
// time-outs.
Result<void> Udp4Child::CheckChange(const EFI_UDP4_CONFIG_DATA& requested) const {
  // Needs a configured child; Configure checks that first.
  const EFI_UDP4_CONFIG_DATA& own = *configuration_;
  // With the default address in use, the station and mask fields carry no meaning and may differ.
  // The comparison of UseDefaultAddress below still stops a switch between the two modes.
  const bool same_station =
      requested.UseDefaultAddress != 0 || (Ipv4ToHost(requested.StationAddress) == Ipv4ToHost(own.StationAddress) &&
                                           Ipv4ToHost(requested.SubnetMask) == Ipv4ToHost(own.SubnetMask));
  // Flags are compared as zero or nonzero, since a BOOLEAN from a caller may hold any nonzero
  // byte. A station port of 0 counts as unchanged, so a caller that was given a dynamic port can
  // pass its first request again.
  const bool same = (requested.AcceptBroadcast != 0) == (own.AcceptBroadcast != 0) &&
                    (requested.AcceptPromiscuous != 0) == (own.AcceptPromiscuous != 0) &&
                    (requested.AcceptAnyPort != 0) == (own.AcceptAnyPort != 0) &&
                    (requested.AllowDuplicatePort != 0) == (own.AllowDuplicatePort != 0) &&
                    (requested.UseDefaultAddress != 0) == (own.UseDefaultAddress != 0) && same_station &&
                    (requested.StationPort == 0 || requested.StationPort == own.StationPort) &&
                    Ipv4ToHost(requested.RemoteAddress) == Ipv4ToHost(own.RemoteAddress) &&
                    requested.RemotePort == own.RemotePort;
  return same ? EFI_SUCCESS : EFI_ALREADY_STARTED;
}

// Port 0 takes a free one from the dynamic range, starting at a random place so that a peer cannot guess it.
Result<uint16_t> Udp4Child::ChoosePort(const EFI_UDP4_CONFIG_DATA& requested) const {
  // A child that uses the default address asks with 0, which IsPortTaken treats as overlapping
  // every other station.
  const uint32_t station = requested.UseDefaultAddress != 0 ? 0 : Ipv4ToHost(requested.StationAddress);
  if (requested.StationPort != 0) {
    // AllowDuplicatePort is read from the asking child alone; the setting of the child that
    // already holds the port plays no part.
    if (requested.AllowDuplicatePort == 0 && service_.IsPortTaken(*this, requested.StationPort, station))
      return EFI_ACCESS_DENIED;
    return requested.StationPort;
  }
  // The range is 49152 to 65535, 16384 ports.
  constexpr uint32_t kFirstDynamicPort = 49152, kDynamicPorts = 65536 - kFirstDynamicPort;
  const auto start = static_cast<uint32_t>(devices::random::CoreGenerator().Below(kDynamicPorts));
  // Walks the whole range once from the random start and wraps at its end: with start 16383, step
  // 0 tries 65535 and step 1 tries 49152. If every port is taken, the search ends with
  // EFI_OUT_OF_RESOURCES.
  for (uint32_t step = 0; step < kDynamicPorts; ++step) {
    const auto port = static_cast<uint16_t>(kFirstDynamicPort + (start + step) % kDynamicPorts);
    if (!service_.IsPortTaken(*this, port, station)) return port;
  }
  return EFI_OUT_OF_RESOURCES;
}

// Creates and configures the IPv4 child and prepares the one token that receives from it.
// EFI_NO_MAPPING is handed back although everything is set up, so the caller must tell it apart
// from a real failure.
Result<void> Udp4Child::StartIp(const EFI_UDP4_CONFIG_DATA& requested) {
  ip_ = TRY(service_binding::LowerChild<EFI_IP4_PROTOCOL>::Create(service_.Controller(), service_.Agent()));
  // The time-outs are kept here, and what each datagram carries goes with it; the rest decides what arrives.
  ip_settings_ = {
      .DefaultProtocol = kIpProtocolUdp,
      .AcceptAnyProtocol = false,
      .AcceptIcmpErrors = true,
      .AcceptBroadcast = requested.AcceptBroadcast,
      .AcceptPromiscuous = requested.AcceptPromiscuous,
      .UseDefaultAddress = requested.UseDefaultAddress,
      .StationAddress = requested.StationAddress,
      .SubnetMask = requested.SubnetMask,
      .TypeOfService = requested.TypeOfService,
      .TimeToLive = requested.TimeToLive,
      .DoNotFragment = requested.DoNotFragment,
      .RawData = false,
      .ReceiveTimeout = 0,
      .TransmitTimeout = 0,
  };
  // EFI_NO_MAPPING means that the default address is not known yet. The child is kept, since the
  // address can still arrive.
  const EFI_STATUS status = ip_->Configure(ip_.Get(), &ip_settings_);
  if (EFI_ERROR(status) && status != EFI_NO_MAPPING) {
    ip_.Destroy();
    return status;
  }
  ip_received_ = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&Udp4Child::TakeIpReceive>(*this)));
  // This one token serves for all receives: PostIpReceive hands it down, TakeIpReceive empties it
  // and posts it again.
  ip_receive_ = {.Event = ip_received_.Get(), .Status = EFI_NOT_READY, .Packet = {}};
  return status;
}

// Null resets the child, a configured child goes through CheckChange, and an unconfigured one
// chooses its port, starts its IPv4 child and begins to receive.
Result<void> Udp4Child::Configure(const EFI_UDP4_CONFIG_DATA* requested) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (requested == nullptr) {
    Reset();
    return {};
  }
  // The protocol's addresses are in network order; all checks here work on host order.
  const uint32_t station = Ipv4ToHost(requested->StationAddress), mask = Ipv4ToHost(requested->SubnetMask);
  const uint32_t remote = Ipv4ToHost(requested->RemoteAddress);
  if ((requested->UseDefaultAddress == 0 && !IsValidIp4Station(station, mask)) ||
      (remote != 0 && !IsUsableUnicast(remote)))
    return EFI_INVALID_PARAMETER;
  if (IsConfigured()) {
    TRY(CheckChange(*requested));
    // The request may carry port 0, which CheckChange lets pass, so the port in use is saved and
    // put back after the copy.
    const uint16_t port = configuration_->StationPort;
    EFI_UDP4_CONFIG_DATA& own = *configuration_;
    own = *requested;
    own.StationPort = port;
    return {};
  }
  // The port is settled first, so a refused port costs no IPv4 child. The copy holds the port that
  // was chosen, never 0.
  EFI_UDP4_CONFIG_DATA chosen = *requested;
  chosen.StationPort = TRY(ChoosePort(*requested));
  const Result<void> started = StartIp(chosen);
  // StartIp can also fail after the IPv4 child was configured, when its event cannot be created;
  // the child must go then too, since configuration_ stays empty.
  if (!started && started.error() != EFI_NO_MAPPING) {
    ip_.Destroy();
    return started;
  }
  // Must be set before reception starts, because TakeDatagram and TakeIcmpError read
  // configuration_ without checking that it is there.
  configuration_ = chosen;
  receiving_ = true;
  PostIpReceive();
  // May be EFI_NO_MAPPING: the caller learns that the address is missing, yet the child is
  // configured and keeps its port.
  return started;
}

Result<void> Udp4Child::Groups(BOOLEAN join, const EFI_IPv4_ADDRESS* group) {
  // A null group is allowed when leaving and is passed down as it is, which for EFI_IP4_PROTOCOL
  // means all groups.
  if ((join != 0 && group == nullptr) || (group != nullptr && !IsIpv4Multicast(Ipv4ToHost(*group))))
    return EFI_INVALID_PARAMETER;
  const RaisedTpl raised(TPL_CALLBACK);
  if (!IsConfigured()) return EFI_NOT_STARTED;
  return ip_->Groups(ip_.Get(), join, group);
}

Result<void> Udp4Child::Routes(BOOLEAN delete_route, const EFI_IPv4_ADDRESS& subnet, const EFI_IPv4_ADDRESS& mask,
                               const EFI_IPv4_ADDRESS& gateway) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!IsConfigured()) return EFI_NOT_STARTED;
  return ip_->Routes(ip_.Get(), delete_route, &subnet, &mask, &gateway);
}

Result<void> Udp4Child::Poll() {
  if (!IsConfigured()) return EFI_NOT_STARTED;
  return ip_->Poll(ip_.Get());
}

// A token counts as queued if its address or its event matches one in use. Two tokens that share
// an event could not be told apart by their owner when it fires.
bool Udp4Child::IsQueued(const EFI_UDP4_COMPLETION_TOKEN& token) const {
  const auto same = [&](const EFI_UDP4_COMPLETION_TOKEN& other) {
    return &other == &token || other.Event == token.Event;
  };
  for (const TransmitWrap& wrap : transmits_) {
    // A wrap without a token carries a port-unreachable message that no caller waits for.
    if (wrap.token != nullptr && same(*wrap.token)) return true;
  }
  bool found = false;
  Ignore(const_cast<KeyValueMap&>(receive_tokens_).VisitKeyValuePairs([&](KeyValueMap::Item& item) -> Result<void> {
    found = found || same(*static_cast<EFI_UDP4_COMPLETION_TOKEN*>(item.key));
    return {};
  }));
  return found;
}

// Checks what the caller gave before anything is allocated. It reads configuration_, so the child
// must be configured.
Result<void> Udp4Child::CheckTransmit(const EFI_UDP4_TRANSMIT_DATA& data) const {
  if (data.DataLength == 0 || data.FragmentCount == 0) return EFI_INVALID_PARAMETER;
  // Summed in 64 bits, so that fragment lengths whose 32-bit sum would wrap round to DataLength
  // are still refused.
  uint64_t total = 0;
  for (const EFI_UDP4_FRAGMENT_DATA& fragment : std::span(data.FragmentTable, data.FragmentCount)) {
    if (fragment.FragmentBuffer == nullptr || fragment.FragmentLength == 0) return EFI_INVALID_PARAMETER;
    total += fragment.FragmentLength;
  }
  if (total != data.DataLength) return EFI_INVALID_PARAMETER;
  if (data.GatewayAddress != nullptr && !IsUsableUnicast(Ipv4ToHost(*data.GatewayAddress)))
    return EFI_INVALID_PARAMETER;
  const EFI_UDP4_CONFIG_DATA& own = *configuration_;
  uint32_t destination = Ipv4ToHost(own.RemoteAddress);
  uint16_t destination_port = own.RemotePort;
  // Nonzero fields of the session data replace the configured peer. Transmit makes the same choice
  // again, so the two must stay in step.
  if (const EFI_UDP4_SESSION_DATA* session = data.UdpSessionData) {
    const uint32_t source = Ipv4ToHost(session->SourceAddress);
    if (source != 0 && !IsUsableUnicast(source)) return EFI_INVALID_PARAMETER;
    if (Ipv4ToHost(session->DestinationAddress) != 0) destination = Ipv4ToHost(session->DestinationAddress);
    if (session->DestinationPort != 0) destination_port = session->DestinationPort;
  }
  if (destination == 0 || destination_port == 0) return EFI_INVALID_PARAMETER;
  // The limit is 65535 - 20 - 8 = 65507 bytes. It also keeps the 16-bit length field in Transmit
  // from overflowing, as 65507 + 8 still fits.
  if (data.DataLength > kLargestPayload) return EFI_BAD_BUFFER_SIZE;
  return {};
}

Result<void> Udp4Child::Transmit(EFI_UDP4_COMPLETION_TOKEN& token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!IsConfigured()) return EFI_NOT_STARTED;
  if (token.Event == nullptr || token.Packet.TxData == nullptr) return EFI_INVALID_PARAMETER;
  const EFI_UDP4_TRANSMIT_DATA& data = *token.Packet.TxData;
  TRY(CheckTransmit(data));
  if (IsQueued(token)) return EFI_ACCESS_DENIED;

  const EFI_UDP4_CONFIG_DATA& own = *configuration_;
  const EFI_UDP4_SESSION_DATA* session = data.UdpSessionData;
  uint32_t source = session != nullptr ? Ipv4ToHost(session->SourceAddress) : 0;
  const bool own_source = source == 0;
  if (own_source) {
    // The source has to be known here, even where the IPv4 child fills it in, because the UDP
    // checksum covers it through the pseudo header.
    source = CurrentStation();
    if (own.UseDefaultAddress != 0 && source == 0) return EFI_NO_MAPPING;
  }
  const uint32_t destination = session != nullptr && Ipv4ToHost(session->DestinationAddress) != 0
                                   ? Ipv4ToHost(session->DestinationAddress)
                                   : Ipv4ToHost(own.RemoteAddress);
  const UdpHeader header{
      .source_port = session != nullptr && session->SourcePort != 0 ? session->SourcePort : own.StationPort,
      .destination_port =
          session != nullptr && session->DestinationPort != 0 ? session->DestinationPort : own.RemotePort,
      .length = static_cast<uint16_t>(UdpHeader::kSize + data.DataLength),
  };
  const std::span<const EFI_UDP4_FRAGMENT_DATA> fragments(data.FragmentTable, data.FragmentCount);
  // The payload is summed from offset 0 although it follows the header; the header's 8 bytes are
  // an even count, so the words line up the same way.
  const uint16_t checksum = header.ComputeChecksum(
      SumIpv4PseudoHeader(source, destination, kIpProtocolUdp, header.length), SumFragments(fragments));

  // From here on the wrap owns what must outlive this call: the header bytes, the override and the
  // token for the IPv4 child. The payload itself is not copied, so the caller's fragments must
  // stay in place until the token completes.
  Box<TransmitWrap> wrap = TRY(MakeBox<TransmitWrap>());
  wrap->token = &token;
  wrap->life = SecondsOfMicroseconds(own.TransmitTimeout);
  UdpHeader finished = header;
  finished.checksum = checksum;
  ByteWriter writer(wrap->header);
  TRY(finished.Write(writer));
  // The IPv4 child keeps what it was configured with; a later change of what datagrams carry goes with each.
  const bool needs_override =
      !own_source || data.GatewayAddress != nullptr || own.TimeToLive != ip_settings_.TimeToLive ||
      own.TypeOfService != ip_settings_.TypeOfService || (own.DoNotFragment != 0) != (ip_settings_.DoNotFragment != 0);
  // An override replaces all of these values for the datagram, so each field is filled even if
  // just one differs. Without the override a later change of the time to live through Configure
  // would have no effect on what is sent.
  if (needs_override) {
    wrap->override = {
        .SourceAddress = Ipv4ToNetwork(source),
        .GatewayAddress = data.GatewayAddress != nullptr ? *data.GatewayAddress : EFI_IPv4_ADDRESS{},
        .Protocol = kIpProtocolUdp,
        .TypeOfService = own.TypeOfService,
        .TimeToLive = own.TimeToLive,
        .DoNotFragment = own.DoNotFragment,
    };
  }
  // The caller's fragment table is read as IPv4 fragments without conversion; both records are a
  // length followed by a pointer.
  static_assert(sizeof(EFI_UDP4_FRAGMENT_DATA) == sizeof(EFI_IP4_FRAGMENT_DATA));
  const auto tail = std::span(reinterpret_cast<const EFI_IP4_FRAGMENT_DATA*>(fragments.data()), fragments.size());
  // Set before the send, because a write afterwards could overwrite the status of a datagram that
  // is already complete.
  token.Status = EFI_NOT_READY;
  // Taken before the box is moved. Moving the box hands over the pointer and leaves the wrap where
  // it is, so the view stays valid.
  const Bytes head(wrap->header);
  return SendWrap(std::move(wrap), destination, head, tail);
}

// The head, which the wrap holds, goes in front of the tail's fragments; the wrap lives until the IPv4 child completes
// it.
Result<void> Udp4Child::SendWrap(Box<TransmitWrap> wrap, uint32_t destination, Bytes head,
                                 std::span<const EFI_IP4_FRAGMENT_DATA> tail) {
  // One entry more than the tail, for the head. EFI_IP4_TRANSMIT_DATA already includes one entry
  // of the table, hence count - 1 in the size below.
  const size_t count = tail.size() + 1;
  wrap->transmit_data =
      TRY(Buffer::OfSize(sizeof(EFI_IP4_TRANSMIT_DATA) + (count - 1) * sizeof(EFI_IP4_FRAGMENT_DATA)));
  auto& data = *reinterpret_cast<EFI_IP4_TRANSMIT_DATA*>(wrap->transmit_data.data());
  const std::span table(data.FragmentTable, count);
  uint64_t total = head.size();
  table[0] = {static_cast<uint32_t>(head.size()), const_cast<uint8_t*>(head.data())};
  for (size_t index = 0; index < tail.size(); ++index) {
    table[index + 1] = tail[index];
    total += tail[index].FragmentLength;
  }
  data.DestinationAddress = Ipv4ToNetwork(destination);
  // A protocol of 0 marks an override that was never filled in; the IPv4 child then uses its own
  // settings.
  data.OverrideData = wrap->override.Protocol != 0 ? &wrap->override : nullptr;
  data.TotalDataLength = static_cast<uint32_t>(total);
  data.FragmentCount = static_cast<uint32_t>(count);
  wrap->done = TRY(Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
                                 {[](EFI_EVENT, void* context) {
                                    // FinishTransmit frees the wrap, so sent must not be touched
                                    // after it returns.
                                    auto& sent = *static_cast<TransmitWrap*>(context);
                                    sent.child->FinishTransmit(sent);
                                    RunDeferredCalls();
                                  },
                                  wrap.Get()}));
  wrap->child = this;
  wrap->ip_token = {.Event = wrap->done.Get(), .Status = EFI_NOT_READY, .Packet = {.TxData = &data}};
  // The wrap is listed with its child and event in place before the IPv4 child sees the token,
  // since FinishTransmit relies on all of these.
  transmits_.PushBack(*wrap);
  TRY(ip_->Transmit(ip_.Get(), &wrap->ip_token));
  // The wrap no longer belongs to this scope once the IPv4 child has taken the token;
  // FinishTransmit adopts it again and frees it.
  Ignore(wrap.Release());
  return {};
}

void Udp4Child::FinishTransmit(TransmitWrap& wrap) {
  // Holds the wrap until the end of the method, so that its status can still be read after it has
  // left the list.
  const Box<TransmitWrap> owned = Box<TransmitWrap>::Adopt(&wrap);
  transmits_.Remove(wrap);
  if (wrap.token != nullptr) Complete(*wrap.token, wrap.ip_token.Status);
}

// The IPv4 child completes the token at once when it cancels it, and the wrap goes with it.
void Udp4Child::AbortTransmit(TransmitWrap& wrap, EFI_STATUS status) {
  Ignore(ip_->Cancel(ip_.Get(), &wrap.ip_token));
  // Cancelling leaves EFI_ABORTED, which gives way to the caller's reason, such as EFI_TIMEOUT
  // from Tick. If the datagram had already completed with another status, that real outcome is
  // kept.
  if (wrap.ip_token.Status == EFI_NOT_READY || wrap.ip_token.Status == EFI_ABORTED) wrap.ip_token.Status = status;
  FinishTransmit(wrap);
}

Result<void> Udp4Child::Receive(EFI_UDP4_COMPLETION_TOKEN& token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!IsConfigured()) return EFI_NOT_STARTED;
  if (token.Event == nullptr) return EFI_INVALID_PARAMETER;
  if (IsQueued(token)) return EFI_ACCESS_DENIED;
  // The token is cleared before it is queued, because Deliver may complete it within this same
  // call if a datagram or an ICMP error is already waiting.
  token.Status = EFI_NOT_READY;
  token.Packet.RxData = nullptr;
  TRY(receive_tokens_.AppendKeyValuePair(&token, nullptr));
  Deliver();
  RunDeferredCalls();
  return {};
}

// Null cancels all tokens of the caller, otherwise just the given one. Tokens are compared by
// address here, not by event as in IsQueued.
Result<void> Udp4Child::Cancel(EFI_UDP4_COMPLETION_TOKEN* token) {
  const RaisedTpl raised(TPL_CALLBACK);
  if (!IsConfigured()) return EFI_NOT_STARTED;
  bool found = false;
  for (TransmitWrap& wrap : transmits_) {
    // Port-unreachable messages have no token and are left to finish.
    if (wrap.token == nullptr || (token != nullptr && wrap.token != token)) continue;
    AbortTransmit(wrap, EFI_ABORTED);
    found = true;
  }
  Ignore(receive_tokens_.VisitKeyValuePairs([&](KeyValueMap::Item& item) -> Result<void> {
    auto* waiting = static_cast<EFI_UDP4_COMPLETION_TOKEN*>(item.key);
    if (token != nullptr && waiting != token) return {};
    // Taken out before it is completed, so that its owner can queue it again once the event has
    // fired.
    receive_tokens_.RemoveKeyValuePair(item);
    Complete(*waiting, EFI_ABORTED);
    found = true;
    return {};
  }));
  RunDeferredCalls();
  // Cancelling everything succeeds even when nothing was waiting; a named token that is not queued
  // gives EFI_NOT_FOUND.
  return found || token == nullptr ? EFI_SUCCESS : EFI_NOT_FOUND;
}

// Hands the one receive token to the IPv4 child. If that refuses it, receiving_ is cleared, and
// Configure is the place that sets it.
void Udp4Child::PostIpReceive() {
  if (!receiving_) return;
  ip_receive_.Status = EFI_NOT_READY;
  ip_receive_.Packet.RxData = nullptr;
  if (EFI_ERROR(ip_->Receive(ip_.Get(), &ip_receive_))) receiving_ = false;
}

// Every completion but a cancel is followed by the next receive, so that one bad datagram or a lack of memory does
// not end reception.
void Udp4Child::TakeIpReceive() {
  EFI_IP4_RECEIVE_DATA* data = ip_receive_.Packet.RxData;
  const EFI_STATUS status = ip_receive_.Status;
  // Cleared at once, so that Reset, which gives back whatever the token still holds, cannot return
  // the same datagram twice.
  ip_receive_.Packet.RxData = nullptr;
  // Set to false by Reset before it cancels, so a completion that arrives during the teardown
  // posts nothing new.
  if (!receiving_ || status == EFI_ABORTED) {
    GiveBack(data);
    return;
  }
  if (data != nullptr && status == EFI_ICMP_ERROR) {
    TakeIcmpError(*data);
    GiveBack(data);
  } else if (data != nullptr && status == EFI_SUCCESS) {
    // TakeDatagram owns the data from here: it gives it back on every early return or keeps it in
    // a ReceivedDatagram. TakeIcmpError only copies, so its caller gives the data back.
    TakeDatagram(*data);
  } else {
    GiveBack(data);
  }
  PostIpReceive();
  RunDeferredCalls();
}

// Checks the length, then the checksum, and only then looks for a match, so a damaged datagram
// neither reaches a token nor causes a port-unreachable answer.
void Udp4Child::TakeDatagram(EFI_IP4_RECEIVE_DATA& data) {
  const auto fragments = FragmentsOf(data);
  // The header may be split across fragments, so it is copied into one piece. A datagram shorter
  // than the header yields fewer bytes, and the parser sees just those.
  uint8_t header_bytes[UdpHeader::kSize]{};
  const size_t gathered = GatherBytes(fragments, 0, header_bytes);
  ByteReader reader(Bytes(header_bytes).first(gathered));
  const auto header = UdpHeader::Parse(reader, data.DataLength);
  if (!header || data.Header == nullptr) {
    GiveBack(&data);
    return;
  }
  const uint32_t source = Ipv4ToHost(data.Header->SourceAddress);
  const uint32_t destination = Ipv4ToHost(data.Header->DestinationAddress);

  // The payload views the IPv4 child's fragments: past the header, up to the length that the header gives.
  Vector<EFI_UDP4_FRAGMENT_DATA> payload;
  // Skip is what remains of the header to pass over, left what remains of the payload. With
  // fragments of 5 and 10 bytes and a 7-byte payload, the first leaves skip at 3, and the second
  // gives 7 bytes from its offset 3.
  size_t skip = UdpHeader::kSize, left = header->PayloadLength();
  for (const EFI_IP4_FRAGMENT_DATA& fragment : fragments) {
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
  const uint16_t pseudo = SumIpv4PseudoHeader(source, destination, kIpProtocolUdp, header->length);
  // A nonzero left means that the fragments end before the length in the header is reached.
  if (left != 0 || !header->HasValidChecksum(pseudo, SumFragments(payload.View()))) {
    GiveBack(&data);
    return;
  }
  // No match here does not mean that nobody listens: the service asks the other children before it
  // lets this one answer. It reads the datagram, so the data goes back afterwards.
  if (!Accepts(header->destination_port, source, header->source_port)) {
    service_.NoteUnclaimed(*this, data, header->destination_port, header->source_port);
    GiveBack(&data);
    return;
  }

  auto datagram = MakeBox<ReceivedDatagram>();
  // The record already includes one table entry. The maximum keeps table_size - 1 from wrapping
  // below zero for an empty payload, which has no fragments.
  const size_t table_size = std::max<size_t>(payload.size(), 1);
  auto record = Buffer::OfSize(sizeof(EFI_UDP4_RECEIVE_DATA) + (table_size - 1) * sizeof(EFI_UDP4_FRAGMENT_DATA));
  if (!datagram || !record) {
    GiveBack(&data);
    return;
  }
  ReceivedDatagram& kept = **datagram;
  kept.record = std::move(*record);
  // The receiver signals this event when it is done. That frees the ReceivedDatagram, whose
  // destructor in turn gives the IPv4 child's data back.
  auto recycle = Event::Create(
      EVT_NOTIFY_SIGNAL, TPL_CALLBACK,
      {[](EFI_EVENT, void* context) { Box<ReceivedDatagram>::Adopt(static_cast<ReceivedDatagram*>(context)).Reset(); },
       &kept});
  if (!recycle) {
    GiveBack(&data);
    return;
  }
  kept.recycle = std::move(*recycle);
  // Set after the last step that can fail. Earlier, an error path would give the data back once
  // itself and once more through the destructor.
  kept.ip = &data;
  kept.life = SecondsOfMicroseconds(configuration_->ReceiveTimeout);
  EFI_UDP4_RECEIVE_DATA& received = kept.Data();
  received = {
      .TimeStamp = {},
      .RecycleSignal = kept.recycle.Get(),
      .UdpSession = {data.Header->SourceAddress, header->source_port, data.Header->DestinationAddress,
                     header->destination_port},
      .DataLength = static_cast<uint32_t>(header->PayloadLength()),
      .FragmentCount = static_cast<uint32_t>(payload.size()),
      .FragmentTable = {},
  };
  std::ranges::copy(payload.View(), received.FragmentTable);
  // A full queue drops its oldest datagram to make room for the new one.
  if (received_count_ == kQueueLimit) {
    Box<ReceivedDatagram>::Adopt(received_.PopFront()).Reset();
    --received_count_;
  }
  received_.PushBack(*datagram->Release());
  ++received_count_;
  Deliver();
}

// An error that a router or the peer sent about a datagram of this child: reported to the next receive token.
void Udp4Child::TakeIcmpError(const EFI_IP4_RECEIVE_DATA& data) {
  auto bytes = Buffer::OfSize(data.DataLength);
  // The ICMP message is copied into one buffer because the parser needs it whole; if memory is
  // short or bytes are missing, the error is dropped.
  if (!bytes || GatherBytes(FragmentsOf(data), 0, *bytes) != data.DataLength) return;
  ByteReader reader(*bytes);
  const auto message = Icmp4Message::Parse(reader);
  if (!message || message->Class() != Icmp4Class::kError || !message->quoted ||
      message->quoted->protocol != kIpProtocolUdp || message->quoted_payload.size() < 2 * sizeof(uint16_t))
    return;
  // The quoted datagram is one that this child sent, so its source port is compared with the
  // station port and its destination with the remote side. The first two bytes hold the source
  // port, the next two the destination port, both in network order.
  const uint16_t source_port = std::byteswap(*ReadAt<uint16_t>(message->quoted_payload, 0));
  const uint16_t destination_port = std::byteswap(*ReadAt<uint16_t>(message->quoted_payload, sizeof(uint16_t)));
  const EFI_UDP4_CONFIG_DATA& own = *configuration_;
  // With the default address in use the quoted source is not compared, and the ports and the
  // remote address decide.
  const uint32_t station = own.UseDefaultAddress != 0 ? 0 : Ipv4ToHost(own.StationAddress);
  const uint32_t remote = Ipv4ToHost(own.RemoteAddress);
  if (source_port != own.StationPort || (station != 0 && station != message->quoted->source) ||
      (remote != 0 && remote != message->quoted->destination) ||
      (own.RemotePort != 0 && own.RemotePort != destination_port))
    return;
  // A flag and not a count: several errors that arrive before a token is waiting are reported as
  // one.
  icmp_error_pending_ = true;
  Deliver();
}

// Pairs waiting tokens with what has arrived, in order, until either runs out. A pending ICMP
// error goes ahead of the queued datagrams and uses up one token, which gets no data.
void Udp4Child::Deliver() {
  while (!receive_tokens_.empty() && (icmp_error_pending_ || !received_.empty())) {
    auto& token = *static_cast<EFI_UDP4_COMPLETION_TOKEN*>(receive_tokens_.TakeFirstKeyValuePair());
    if (std::exchange(icmp_error_pending_, false)) {
      token.Packet.RxData = nullptr;
      Complete(token, EFI_ICMP_ERROR);
      continue;
    }
    ReceivedDatagram& datagram = *received_.PopFront();
    --received_count_;
    // Out of the queue, the datagram no longer ages in Tick and does not count towards the limit;
    // it stays until its receiver signals the recycle event.
    delivered_.PushBack(datagram);
    token.Packet.RxData = &datagram.Data();
    Complete(token, EFI_SUCCESS);
  }
}

void Udp4Child::Tick() {
  for (ReceivedDatagram& datagram : received_) {
    // A life of 0 never expires. A life of 3 becomes 2, then 1, and the third tick frees the
    // datagram.
    if (datagram.life == 0 || --datagram.life != 0) continue;
    --received_count_;
    Box<ReceivedDatagram>::Adopt(&datagram).Reset();
  }
  for (TransmitWrap& wrap : transmits_) {
    // The nonzero test must come before the decrement, which would otherwise wrap a life of 0.
    // Messages without a token are not timed.
    if (wrap.token != nullptr && wrap.life != 0 && --wrap.life == 0) AbortTransmit(wrap, EFI_TIMEOUT);
  }
}

// Answers the sender of a datagram with its IPv4 header and the start of its data, as ICMP
// requires. Nobody waits for the result, so a lack of memory just means that no answer goes out.
void Udp4Child::SendPortUnreachable(const EFI_IP4_RECEIVE_DATA& datagram) {
  const EFI_IP4_HEADER& header = *datagram.Header;
  // Bounded so that the header and the quoted data fit the array below. With a 20-byte header and
  // at least 8 bytes of data, 28 bytes are quoted.
  const size_t header_length = std::min<size_t>(datagram.HeaderLength, Ipv4Header::kMaximumSize);
  uint8_t quoted[Ipv4Header::kMaximumSize + kQuotedDatagramBytes]{};
  MemoryMove(MutableBytes(quoted).first(header_length), BytesAt(&header, header_length));
  const size_t data_length =
      GatherBytes(FragmentsOf(datagram), 0, MutableBytes(quoted).subspan(header_length, kQuotedDatagramBytes));
  const Icmp4Message message{.type = kIcmp4DestinationUnreachable,
                             .code = kPortUnreachable,
                             .body = Bytes(quoted).first(header_length + data_length)};
  auto wrap = MakeBox<TransmitWrap>();
  if (!wrap) return;
  auto bytes = Buffer::OfSize(message.Size());
  if (!bytes) return;
  ByteWriter writer(*bytes);
  message.Write(writer);
  (*wrap)->message = std::move(*bytes);
  (*wrap)->override = {.SourceAddress = header.DestinationAddress,
                       .GatewayAddress = {},
                       .Protocol = kIpProtocolIcmp,
                       .TypeOfService = 0,
                       .TimeToLive = kDefaultTimeToLive,
                       .DoNotFragment = false};
  // Views the message that the wrap now owns, not the local array, since the IPv4 child may read
  // it after this method has returned.
  const Bytes head((*wrap)->message);
  // The override is needed here: the IPv4 child was configured to send UDP, and the answer must
  // come from the address that the datagram was sent to.
  Ignore(SendWrap(std::move(*wrap), Ipv4ToHost(header.SourceAddress), head, {}));
}

// Also runs on a child that was never configured, from the destructor or Configure, so ip_ is
// tested first. The order matters: reception stops before the cancel, transmits are aborted while
// the IPv4 child still exists, and the configuration goes last.
void Udp4Child::Reset() {
  receiving_ = false;
  if (ip_) Ignore(ip_->Cancel(ip_.Get(), nullptr));
  while (TransmitWrap* wrap = transmits_.First()) AbortTransmit(*wrap, EFI_ABORTED);
  while (auto* token = static_cast<EFI_UDP4_COMPLETION_TOKEN*>(receive_tokens_.TakeFirstKeyValuePair())) {
    token->Packet.RxData = nullptr;
    Complete(*token, EFI_ABORTED);
  }
  while (ReceivedDatagram* datagram = received_.PopFront()) Box<ReceivedDatagram>::Adopt(datagram).Reset();
  received_count_ = 0;
  icmp_error_pending_ = false;
  // What was delivered stays the receiver's until it gives it back.
  while (ReceivedDatagram* datagram = delivered_.PopFront()) static_cast<void>(datagram);
  // Holds a datagram if the IPv4 child completed the token but TakeIpReceive has not run yet.
  GiveBack(std::exchange(ip_receive_.Packet.RxData, nullptr));
  ip_received_.Close();
  ip_.Destroy();
  configuration_.reset();
}

}  // namespace lumvo::firmware_core::network::udp4
