// The tokens of one TCP child, and what of the connection's state completes each of them.
#include "firmware_core/network/tcp/session.h"

#include "base/image/image.h"
#include "base/net/checksum.h"
#include "base/net/layer_utilities.h"
#include "firmware_core/devices/random/random.h"
#include "firmware_core/dxe/platform.h"

namespace lumvo::firmware_core::network::tcp {
namespace {

constexpr TcpTime kMillisecondsPerSecond = 1000;
constexpr uint64_t kTicksPerMillisecond = 10'000;  // The platform counts 100 ns.

void Complete(EFI_TCP4_COMPLETION_TOKEN& token, EFI_STATUS status) {
  token.Status = status;
  Ignore(BootServices().SignalEvent(token.Event));
}

size_t FragmentTotal(std::span<const EFI_TCP4_FRAGMENT_DATA> fragments) {
  size_t total = 0;
  for (const EFI_TCP4_FRAGMENT_DATA& fragment : fragments) total += fragment.FragmentLength;
  return total;
}

}  // namespace

TcpTime CurrentTime() { return dxe::platform->Now() / kTicksPerMillisecond; }

TcpSettings SettingsOf(const EFI_TCP4_OPTION* option, uint16_t maximum_segment) {
  TcpSettings settings{.maximum_segment = maximum_segment};
  if (option != nullptr) {
    settings.receive_buffer = option->ReceiveBufferSize;
    settings.send_buffer = option->SendBufferSize;
    settings.connect_timeout = TcpTime{option->ConnectionTimeout} * kMillisecondsPerSecond;
    settings.data_retries = option->DataRetries;
    settings.fin_timeout = TcpTime{option->FinTimeout} * kMillisecondsPerSecond;
    settings.time_wait = TcpTime{option->TimeWaitTimeout} * kMillisecondsPerSecond;
    settings.keep_alive_probes = option->KeepAliveProbes;
    settings.keep_alive_time = TcpTime{option->KeepAliveTime} * kMillisecondsPerSecond;
    settings.keep_alive_interval = TcpTime{option->KeepAliveInterval} * kMillisecondsPerSecond;
    settings.nagle = option->EnableNagle != 0;
    settings.window_scaling = option->EnableWindowScaling != 0;
  }
  return settings.WithDefaults();
}

EFI_TCP4_OPTION OptionsOf(const TcpSettings& settings) {
  return {
      .ReceiveBufferSize = settings.receive_buffer,
      .SendBufferSize = settings.send_buffer,
      .MaxSynBackLog = 0,
      .ConnectionTimeout = static_cast<uint32_t>(settings.connect_timeout / kMillisecondsPerSecond),
      .DataRetries = settings.data_retries,
      .FinTimeout = static_cast<uint32_t>(settings.fin_timeout / kMillisecondsPerSecond),
      .TimeWaitTimeout = static_cast<uint32_t>(settings.time_wait / kMillisecondsPerSecond),
      .KeepAliveProbes = settings.keep_alive_probes,
      .KeepAliveTime = static_cast<uint32_t>(settings.keep_alive_time / kMillisecondsPerSecond),
      .KeepAliveInterval = static_cast<uint32_t>(settings.keep_alive_interval / kMillisecondsPerSecond),
      .EnableNagle = settings.nagle,
      .EnableTimeStamp = false,
      .EnableWindowScaling = settings.window_scaling,
      .EnableSelectiveAck = false,
      .EnablePathMtuDiscovery = false,
  };
}

Result<uint16_t> ChooseStationPort(uint16_t requested, FunctionView<bool(uint16_t)> taken) {
  constexpr uint32_t kFirstDynamicPort = 49152, kDynamicPorts = 65536 - kFirstDynamicPort;
  if (requested != 0) return taken(requested) ? Result<uint16_t>(EFI_ACCESS_DENIED) : requested;
  const auto start = static_cast<uint32_t>(devices::random::CoreGenerator().Below(kDynamicPorts));
  for (uint32_t step = 0; step < kDynamicPorts; ++step) {
    const auto port = static_cast<uint16_t>(kFirstDynamicPort + (start + step) % kDynamicPorts);
    if (!taken(port)) return port;
  }
  return EFI_OUT_OF_RESOURCES;
}

uint32_t ProtocolStateOf(TcpState state) {
  switch (state) {
    case TcpState::kClosed: return Tcp4StateClosed;
    case TcpState::kSynSent: return Tcp4StateSynSent;
    case TcpState::kSynReceived: return Tcp4StateSynReceived;
    case TcpState::kEstablished: return Tcp4StateEstablished;
    case TcpState::kFinWait1: return Tcp4StateFinWait1;
    case TcpState::kFinWait2: return Tcp4StateFinWait2;
    case TcpState::kClosing: return Tcp4StateClosing;
    case TcpState::kTimeWait: return Tcp4StateTimeWait;
    case TcpState::kCloseWait: return Tcp4StateCloseWait;
    case TcpState::kLastAck: return Tcp4StateLastAck;
  }
  return Tcp4StateClosed;
}

void TcpSession::Prepare(const TcpSettings& settings, uint16_t local_port, uint16_t remote_port) {
  settings_ = settings;
  local_port_ = local_port;
  remote_port_ = remote_port;
}

bool TcpSession::IsQueued(const EFI_TCP4_COMPLETION_TOKEN& token) const {
  const auto same = [&](const EFI_TCP4_COMPLETION_TOKEN* other) {
    return other != nullptr && (other == &token || other->Event == token.Event);
  };
  if (connect_ != nullptr && same(&connect_->CompletionToken)) return true;
  if (close_ != nullptr && same(&close_->CompletionToken)) return true;
  for (const PendingTransmit& pending : transmits_) {
    if (same(&pending.token->CompletionToken)) return true;
  }
  for (const EFI_TCP4_IO_TOKEN* receive : receives_) {
    if (same(&receive->CompletionToken)) return true;
  }
  return false;
}

Result<void> TcpSession::Connect(EFI_TCP4_CONNECTION_TOKEN& token) {
  if (token.CompletionToken.Event == nullptr) return EFI_INVALID_PARAMETER;
  if (connection_) return EFI_ACCESS_DENIED;
  if (IsQueued(token.CompletionToken)) return EFI_ACCESS_DENIED;
  Box<TcpConnection> connection = TRY(MakeBox<TcpConnection>(static_cast<SegmentOutput&>(*this)));
  // Room for the largest segment that this connection sends, so that sending never allocates.
  segment_ = TRY(Buffer::OfSize(TcpHeader::kLargestWritten + settings_.maximum_segment));
  const auto sequence = static_cast<uint32_t>(devices::random::CoreGenerator().Next());
  connection_ = std::move(connection);
  token.CompletionToken.Status = EFI_NOT_READY;
  connect_ = &token;
  if (const Result<void> opened = connection_->Open(settings_, local_port_, remote_port_, sequence, CurrentTime());
      !opened) {
    connect_ = nullptr;
    connection_.Reset();
    return opened;
  }
  return {};
}

Result<void> TcpSession::Transmit(EFI_TCP4_IO_TOKEN& token) {
  if (token.CompletionToken.Event == nullptr || token.Packet.TxData == nullptr) return EFI_INVALID_PARAMETER;
  const EFI_TCP4_TRANSMIT_DATA& data = *token.Packet.TxData;
  if (data.DataLength == 0 || data.FragmentCount == 0) return EFI_INVALID_PARAMETER;
  const std::span fragments(data.FragmentTable, data.FragmentCount);
  for (const EFI_TCP4_FRAGMENT_DATA& fragment : fragments) {
    if (fragment.FragmentBuffer == nullptr && fragment.FragmentLength != 0) return EFI_INVALID_PARAMETER;
  }
  if (FragmentTotal(fragments) != data.DataLength) return EFI_INVALID_PARAMETER;
  if (IsQueued(token.CompletionToken)) return EFI_ACCESS_DENIED;
  if (!connection_ || closing_) return EFI_ACCESS_DENIED;
  if (!connection_->IsOpen()) return connection_->Failure() != EFI_SUCCESS ? connection_->Failure() : EFI_ACCESS_DENIED;
  const TcpState state = connection_->State();
  if (state != TcpState::kSynSent && state != TcpState::kSynReceived && state != TcpState::kEstablished &&
      state != TcpState::kCloseWait)
    return EFI_ACCESS_DENIED;
  TRY(transmits_.Append({.token = &token, .end = 0, .fragment = 0, .within = 0}));
  token.CompletionToken.Status = EFI_NOT_READY;
  FeedTransmits();
  connection_->Push(CurrentTime());
  Settle();
  return {};
}

Result<void> TcpSession::Receive(EFI_TCP4_IO_TOKEN& token) {
  if (token.CompletionToken.Event == nullptr || token.Packet.RxData == nullptr) return EFI_INVALID_PARAMETER;
  const EFI_TCP4_RECEIVE_DATA& data = *token.Packet.RxData;
  if (data.DataLength == 0 || data.FragmentCount == 0) return EFI_INVALID_PARAMETER;
  const std::span fragments(data.FragmentTable, data.FragmentCount);
  for (const EFI_TCP4_FRAGMENT_DATA& fragment : fragments) {
    if (fragment.FragmentBuffer == nullptr && fragment.FragmentLength != 0) return EFI_INVALID_PARAMETER;
  }
  if (FragmentTotal(fragments) < data.DataLength) return EFI_INVALID_PARAMETER;
  if (IsQueued(token.CompletionToken)) return EFI_ACCESS_DENIED;
  if (!connection_ || closing_) return EFI_ACCESS_DENIED;
  if (connection_->Readable() == 0) {
    if (connection_->PeerFinished()) return EFI_CONNECTION_FIN;
    if (!connection_->IsOpen()) return EndStatus();
  }
  TRY(receives_.Append(&token));
  token.CompletionToken.Status = EFI_NOT_READY;
  Settle();
  return {};
}

Result<void> TcpSession::Close(EFI_TCP4_CLOSE_TOKEN& token) {
  if (token.CompletionToken.Event == nullptr) return EFI_INVALID_PARAMETER;
  if (closing_ || IsQueued(token.CompletionToken)) return EFI_ACCESS_DENIED;
  if (!connection_) return EFI_NOT_STARTED;
  closing_ = true;
  close_ = &token;
  token.CompletionToken.Status = EFI_NOT_READY;
  if (token.AbortOnClose != 0) {
    aborted_ = true;
    connection_->Abort();
  } else {
    // What the caller gave before the close still goes, then the FIN.
    FeedTransmits();
    connection_->Close(CurrentTime());
  }
  Settle();
  return {};
}

Result<void> TcpSession::Cancel(EFI_TCP4_COMPLETION_TOKEN* token) {
  Vector<EFI_TCP4_COMPLETION_TOKEN*> cancelled;
  const auto matches = [&](EFI_TCP4_COMPLETION_TOKEN& each) { return token == nullptr || &each == token; };
  if (connect_ != nullptr && matches(connect_->CompletionToken)) {
    TRY(cancelled.Append(&std::exchange(connect_, nullptr)->CompletionToken));
  }
  for (size_t index = 0; index < transmits_.size();) {
    if (matches(transmits_[index].token->CompletionToken)) {
      TRY(cancelled.Append(&transmits_[index].token->CompletionToken));
      transmits_.Erase(index);
    } else {
      ++index;
    }
  }
  for (size_t index = 0; index < receives_.size();) {
    if (matches(receives_[index]->CompletionToken)) {
      TRY(cancelled.Append(&receives_[index]->CompletionToken));
      receives_.Erase(index);
    } else {
      ++index;
    }
  }
  if (close_ != nullptr && matches(close_->CompletionToken)) {
    TRY(cancelled.Append(&std::exchange(close_, nullptr)->CompletionToken));
  }
  for (EFI_TCP4_COMPLETION_TOKEN* each : cancelled) Complete(*each, EFI_ABORTED);
  if (token != nullptr && cancelled.empty()) return EFI_NOT_FOUND;
  RunDeferredCalls();
  return {};
}

void TcpSession::TakeSegment(std::span<const PacketFragment> fragments, size_t length, uint16_t pseudo_header_sum) {
  if (!connection_) return;
  const auto segment = ReadSegment(fragments, length, pseudo_header_sum);
  if (!segment || segment->header.destination_port != local_port_ || segment->header.source_port != remote_port_)
    return;
  // The clock is a device access: read once for all that the segment sets going.
  const TcpTime now = CurrentTime();
  connection_->Receive(*segment, now);
  FeedTransmits();
  connection_->Push(now);
  Settle();
}

void TcpSession::TakeUnreachable(EFI_STATUS status) {
  if (!connection_) return;
  connection_->TakeUnreachable(status);
  Settle();
}

void TcpSession::Tick() {
  if (!connection_) return;
  const TcpTime now = CurrentTime();
  connection_->Tick(now);
  FeedTransmits();
  connection_->Push(now);
  Settle();
}

void TcpSession::Reset(EFI_STATUS status) {
  if (connection_) connection_->Abort();
  Vector<EFI_TCP4_COMPLETION_TOKEN*> ended;
  // Without memory for the list each token still ends, one at a time.
  const auto end = [&](EFI_TCP4_COMPLETION_TOKEN& token) {
    if (!ended.Append(&token)) Complete(token, status);
  };
  if (connect_ != nullptr) end(std::exchange(connect_, nullptr)->CompletionToken);
  for (const PendingTransmit& pending : transmits_) end(pending.token->CompletionToken);
  transmits_.Truncate(0);
  for (EFI_TCP4_IO_TOKEN* receive : receives_) end(receive->CompletionToken);
  receives_.Truncate(0);
  if (close_ != nullptr) end(std::exchange(close_, nullptr)->CompletionToken);
  connection_.Reset();
  closing_ = false;
  aborted_ = false;
  for (EFI_TCP4_COMPLETION_TOKEN* token : ended) Complete(*token, status);
}

// Writes the waiting transmits' bytes while the send buffer has room, in the order they were given.
void TcpSession::FeedTransmits() {
  if (!connection_) return;
  for (PendingTransmit& pending : transmits_) {
    if (pending.end != 0 || pending.token->Packet.TxData == nullptr) continue;
    const EFI_TCP4_TRANSMIT_DATA& data = *pending.token->Packet.TxData;
    const std::span fragments(data.FragmentTable, data.FragmentCount);
    while (pending.fragment < fragments.size()) {
      const EFI_TCP4_FRAGMENT_DATA& fragment = fragments[pending.fragment];
      const Bytes rest = BytesAt(fragment.FragmentBuffer, fragment.FragmentLength).subspan(pending.within);
      const size_t written = connection_->Write(rest);
      pending.within += static_cast<uint32_t>(written);
      if (written < rest.size()) return;
      ++pending.fragment;
      pending.within = 0;
    }
    pending.end = connection_->Written();
  }
}

void TcpSession::SendSegment(MutableBytes header, Bytes first, Bytes second) {
  const size_t length = header.size() + first.size() + second.size();
  if (length > segment_.size()) return;
  const MutableBytes segment = MutableBytes(segment_).first(length);
  MemoryMove(segment.first(header.size()), header);
  MemoryMove(segment.subspan(header.size(), first.size()), first);
  MemoryMove(segment.subspan(header.size() + first.size()), second);
  const uint16_t sum = CombineChecksums(link_.PseudoHeaderSum(static_cast<uint16_t>(length)), ChecksumBlock(segment));
  const uint16_t field = ChecksumField(sum);
  MemoryMove(segment.subspan(kTcpChecksumOffset, sizeof field), BytesOf(field));
  link_.SendDatagram(segment);
}

EFI_STATUS TcpSession::EndStatus() const {
  if (aborted_) return EFI_ABORTED;
  if (connection_ && connection_->Failure() != EFI_SUCCESS) return connection_->Failure();
  return EFI_CONNECTION_FIN;
}

void TcpSession::Settle() {
  if (!connection_) return;
  SettleConnect();
  SettleTransmits();
  SettleReceives();
  SettleClose();
  RunDeferredCalls();
}

void TcpSession::SettleConnect() {
  if (connect_ == nullptr) return;
  if (connection_->IsSynchronized()) {
    Complete(std::exchange(connect_, nullptr)->CompletionToken, EFI_SUCCESS);
  } else if (!connection_->IsOpen()) {
    const EFI_STATUS failure = connection_->Failure();
    Complete(std::exchange(connect_, nullptr)->CompletionToken, failure != EFI_SUCCESS ? failure : EFI_ABORTED);
  }
}

// A transmit is done once all of its bytes are in the send buffer, which keeps them until they are acknowledged: the
// caller's buffer is free again, and a caller that sends one token at a time keeps the pipe full instead of draining
// it with every token and leaving a loss at a token's end to the time-out.
void TcpSession::SettleTransmits() {
  const bool open = connection_->IsOpen();
  while (!transmits_.empty()) {
    const PendingTransmit& first = transmits_.front();
    const bool written = first.end != 0;
    if (open && !written) break;
    EFI_TCP4_COMPLETION_TOKEN& token = first.token->CompletionToken;
    const EFI_STATUS status = written                                 ? EFI_SUCCESS
                              : aborted_                              ? EFI_ABORTED
                              : connection_->Failure() != EFI_SUCCESS ? connection_->Failure()
                                                                      : EFI_CONNECTION_FIN;
    transmits_.Erase(0);
    Complete(token, status);
  }
}

// A receive completes with what has arrived, up to its fragments' room; DataLength and the fragments' lengths say
// how much.
void TcpSession::SettleReceives() {
  while (!receives_.empty()) {
    EFI_TCP4_IO_TOKEN& token = *receives_.front();
    EFI_TCP4_RECEIVE_DATA& data = *token.Packet.RxData;
    if (connection_->Readable() == 0) {
      if (connection_->PeerFinished() || !connection_->IsOpen()) {
        receives_.Erase(0);
        data.DataLength = 0;
        Complete(token.CompletionToken, connection_->PeerFinished() && !aborted_ ? EFI_CONNECTION_FIN : EndStatus());
        continue;
      }
      return;
    }
    uint32_t total = 0;
    uint32_t room = data.DataLength;
    for (EFI_TCP4_FRAGMENT_DATA& fragment : std::span(data.FragmentTable, data.FragmentCount)) {
      const uint32_t wanted = std::min(fragment.FragmentLength, room);
      const auto count = static_cast<uint32_t>(connection_->Read(MutableBytesAt(fragment.FragmentBuffer, wanted)));
      fragment.FragmentLength = count;
      total += count;
      room -= count;
    }
    data.DataLength = total;
    data.UrgentFlag = false;
    receives_.Erase(0);
    Complete(token.CompletionToken, EFI_SUCCESS);
  }
}

void TcpSession::SettleClose() {
  if (close_ == nullptr) return;
  if (aborted_ || connection_->CloseDone()) {
    const EFI_STATUS failure = connection_->Failure();
    const EFI_STATUS status = aborted_ || failure == EFI_SUCCESS ? EFI_SUCCESS : failure;
    Complete(std::exchange(close_, nullptr)->CompletionToken, status);
  }
}

}  // namespace lumvo::firmware_core::network::tcp
