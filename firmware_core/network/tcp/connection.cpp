// The TCP state machine of an actively opened connection, its buffers and its timers.
#include "firmware_core/network/tcp/connection.h"

#include <algorithm>

namespace lumvo::firmware_core::network::tcp {
namespace {

constexpr uint32_t kLargestWindowField = 0xFFFF;
constexpr uint32_t kInitialSegments = 4;  // Of the first congestion window, capped at 4380 bytes.
constexpr uint32_t kInitialWindowBytes = 4380;
constexpr TcpTime kClockGranularity = 10;

int32_t Difference(uint32_t later, uint32_t earlier) { return static_cast<int32_t>(later - earlier); }

// The ring index of a stream offset.
size_t RingIndex(uint64_t offset, size_t capacity) { return static_cast<size_t>(offset % capacity); }

}  // namespace

TcpSettings TcpSettings::WithDefaults() const {
  TcpSettings result = *this;
  if (result.receive_buffer == 0) result.receive_buffer = kDefaultBufferSize;
  if (result.send_buffer == 0) result.send_buffer = kDefaultBufferSize;
  if (result.maximum_segment == 0) result.maximum_segment = TcpConnection::kDefaultPeerSegment;
  if (result.connect_timeout == 0) result.connect_timeout = kDefaultConnectTimeout;
  if (result.data_retries == 0) result.data_retries = kDefaultDataRetries;
  if (result.fin_timeout == 0) result.fin_timeout = kDefaultFinTimeout;
  if (result.time_wait == 0) result.time_wait = kDefaultTimeWait;
  if (result.keep_alive_time != 0) {
    if (result.keep_alive_interval == 0) result.keep_alive_interval = result.keep_alive_time;
    if (result.keep_alive_probes == 0) result.keep_alive_probes = 1;
  }
  return result;
}

Result<void> TcpConnection::Open(const TcpSettings& settings, uint16_t local_port, uint16_t remote_port,
                                 uint32_t initial_sequence, TcpTime now) {
  if (opened_) return EFI_ALREADY_STARTED;
  opened_ = true;
  settings_ = settings.WithDefaults();
  send_buffer_ = TRY(Buffer::OfSize(settings_.send_buffer));
  receive_buffer_ = TRY(Buffer::OfSize(settings_.receive_buffer));
  local_port_ = local_port;
  remote_port_ = remote_port;
  iss_ = initial_sequence;
  offered_scale_ = 0;
  if (settings_.window_scaling) {
    while (offered_scale_ < TcpHeader::kLargestWindowScale &&
           (settings_.receive_buffer >> offered_scale_) > kLargestWindowField)
      ++offered_scale_;
  }
  state_ = TcpState::kSynSent;
  state_deadline_ = now + settings_.connect_timeout;
  rto_ = kInitialRetransmit;
  timing_ = true;
  timed_at_ = now;
  SendSyn(false);
  ArmRetransmit(now);
  return {};
}

size_t TcpConnection::SendRoom() const {
  if (fin_queued_ || state_ == TcpState::kClosed) return 0;
  return send_buffer_.size() - static_cast<size_t>(written_ - Acknowledged());
}

bool TcpConnection::CloseDone() const { return state_ == TcpState::kClosed || state_ == TcpState::kTimeWait; }

// -- Receiving --

void TcpConnection::Receive(const ReceivedSegment& segment, TcpTime now) {
  const TcpHeader& header = segment.header;
  if (state_ == TcpState::kClosed) return;
  if (state_ == TcpState::kSynSent) {
    ReceiveInSynSent(segment, now);
    return;
  }
  const size_t length =
      segment.payload.length + (header.Has(TcpHeader::kSyn) ? 1 : 0) + (header.Has(TcpHeader::kFin) ? 1 : 0);
  if (!IsAcceptable(header, length)) {
    if (!header.Has(TcpHeader::kReset)) SendAck();
    // The peer's FIN again: it did not hear our ACK, and waits the longer for it.
    if (state_ == TcpState::kTimeWait && header.Has(TcpHeader::kFin)) EnterTimeWait(now);
    return;
  }
  // A reset or SYN that a blind attacker could have guessed is answered with an ACK, which a true peer answers with
  // a reset at the exact sequence.
  if (header.Has(TcpHeader::kReset)) {
    if (header.sequence == ReceiveNext())
      Fail(EFI_CONNECTION_RESET);
    else
      SendChallengeAck(now);
    return;
  }
  if (header.Has(TcpHeader::kSyn)) {
    SendChallengeAck(now);
    return;
  }
  if (!header.Has(TcpHeader::kAck)) return;
  keep_alive_sent_ = 0;
  if (settings_.keep_alive_time != 0) keep_alive_at_ = now + settings_.keep_alive_time;
  if (!TakeAck(header, segment.payload.length, now)) return;
  if (state_ == TcpState::kClosed) return;
  TakeData(segment, now);
  Push(now);
}

void TcpConnection::ReceiveInSynSent(const ReceivedSegment& segment, TcpTime now) {
  const TcpHeader& header = segment.header;
  const bool acks_syn = header.Has(TcpHeader::kAck) && header.acknowledgment == iss_ + 1;
  if (header.Has(TcpHeader::kAck) && !acks_syn) {
    if (!header.Has(TcpHeader::kReset)) SendReset(header.acknowledgment, 0, false);
    return;
  }
  if (header.Has(TcpHeader::kReset)) {
    if (acks_syn) Fail(EFI_CONNECTION_REFUSED);
    return;
  }
  if (!header.Has(TcpHeader::kSyn)) return;
  irs_ = header.sequence;
  if (header.maximum_segment && *header.maximum_segment != 0)
    send_mss_ = std::min(*header.maximum_segment, settings_.maximum_segment);
  else
    send_mss_ = std::min(kDefaultPeerSegment, settings_.maximum_segment);
  if (header.window_scale && settings_.window_scaling) {
    send_scale_ = std::min(*header.window_scale, TcpHeader::kLargestWindowScale);
    receive_scale_ = offered_scale_;
  } else {
    send_scale_ = 0;
    receive_scale_ = 0;
  }
  // The window of a SYN is never scaled.
  send_window_ = header.window;
  max_send_window_ = send_window_;
  window_sequence_ = header.sequence;
  window_ack_ = header.acknowledgment;
  cwnd_ = std::min(kInitialSegments * send_mss_, std::max(2U * send_mss_, kInitialWindowBytes));
  retries_ = 0;
  if (!acks_syn) {
    // Both sides opened at once.
    state_ = TcpState::kSynReceived;
    SendSyn(true);
    return;
  }
  syn_acked_ = true;
  state_ = TcpState::kEstablished;
  state_deadline_ = 0;
  retransmit_at_ = 0;
  if (timing_) SampleRoundTrip(now - timed_at_);
  timing_ = false;
  if (settings_.keep_alive_time != 0) keep_alive_at_ = now + settings_.keep_alive_time;
  SendAck();
  if (segment.payload.length != 0 || header.Has(TcpHeader::kFin)) {
    ReceivedSegment rest = segment;
    rest.header.sequence += 1;
    rest.header.flags &= static_cast<uint8_t>(~TcpHeader::kSyn);
    TakeData(rest, now);
  }
  Push(now);
}

bool TcpConnection::IsAcceptable(const TcpHeader& header, size_t length) const {
  const uint32_t next = ReceiveNext();
  const auto window = static_cast<uint32_t>(rcv_edge_ > rcv_nxt_ ? rcv_edge_ - rcv_nxt_ : 0);
  const auto inside = [&](uint32_t sequence) {
    const int32_t from = Difference(sequence, next);
    return from >= 0 && static_cast<uint32_t>(from) < window;
  };
  if (length == 0) return window == 0 ? header.sequence == next : inside(header.sequence);
  if (window == 0) return false;
  return inside(header.sequence) || inside(header.sequence + static_cast<uint32_t>(length) - 1);
}

// Whether the rest of the segment is to be taken.
bool TcpConnection::TakeAck(const TcpHeader& header, size_t payload_length, TcpTime now) {
  if (state_ == TcpState::kSynReceived) {
    if (header.acknowledgment != iss_ + 1) {
      SendReset(header.acknowledgment, 0, false);
      return false;
    }
    syn_acked_ = true;
    state_ = TcpState::kEstablished;
    state_deadline_ = 0;
    retransmit_at_ = 0;
    UpdateWindow(header);
  }
  const uint32_t una_sequence = SendSequence(una_);
  const int32_t ahead = Difference(header.acknowledgment, una_sequence);
  const uint64_t sent_end = max_;
  if (ahead > 0 && una_ + static_cast<uint32_t>(ahead) > sent_end) {
    // Acknowledges what was never sent.
    SendAck();
    return false;
  }
  if (ahead < 0 && una_sequence - header.acknowledgment > max_send_window_) {
    SendChallengeAck(now);
    return false;
  }
  UpdateWindow(header);
  if (ahead > 0) {
    TakeNewAck(una_ + static_cast<uint32_t>(ahead), now);
  } else if (ahead == 0 && payload_length == 0 && una_ < max_ && !header.Has(TcpHeader::kFin)) {
    // A duplicate: no data and something outstanding. The window may have moved: a receiver that grows its buffer
    // as data comes announces a larger one with every duplicate, and asking for the same one would leave each loss
    // to the time-out.
    TakeDuplicateAck();
  }
  return true;
}

void TcpConnection::UpdateWindow(const TcpHeader& header) {
  if (Difference(header.sequence, window_sequence_) > 0 ||
      (header.sequence == window_sequence_ && Difference(header.acknowledgment, window_ack_) >= 0)) {
    send_window_ = uint32_t{header.window} << send_scale_;
    max_send_window_ = std::max(max_send_window_, send_window_);
    window_sequence_ = header.sequence;
    window_ack_ = header.acknowledgment;
    if (send_window_ != 0) {
      persist_at_ = 0;
      persist_interval_ = 0;
    }
  }
}

void TcpConnection::TakeNewAck(uint64_t acked, TcpTime now) {
  const uint64_t newly = acked - una_;
  una_ = acked;
  if (nxt_ < una_) nxt_ = una_;
  retries_ = 0;
  if (timing_ && una_ > timed_offset_) {
    SampleRoundTrip(now - timed_at_);
    timing_ = false;
  }
  if (recovering_) {
    if (una_ >= recover_) {
      // The whole window of the loss is acknowledged: deflate to the threshold.
      recovering_ = false;
      const uint32_t flight = static_cast<uint32_t>(std::min<uint64_t>(max_ - una_, UINT32_MAX));
      cwnd_ = std::min(ssthresh_, std::max(flight, uint32_t{send_mss_}) + send_mss_);
    } else {
      // A partial acknowledgment: the next hole is sent at once, and the window keeps what left.
      ResendFirst();
      cwnd_ = cwnd_ > newly ? static_cast<uint32_t>(cwnd_ - newly) : 0;
      if (newly >= send_mss_) cwnd_ += send_mss_;
      cwnd_ = std::max(cwnd_, uint32_t{send_mss_});
    }
  } else if (cwnd_ < ssthresh_) {
    cwnd_ += static_cast<uint32_t>(std::min<uint64_t>(newly, send_mss_));
  } else {
    cwnd_ += std::max(1U, uint32_t{send_mss_} * send_mss_ / std::max(cwnd_, 1U));
  }
  cwnd_ = std::min(cwnd_, kLargestCongestionWindow);
  duplicate_acks_ = 0;
  retransmit_at_ = 0;
  if (una_ < max_) ArmRetransmit(now);
  if (fin_queued_ && una_ == SendEnd()) AdvanceAfterFinAcked(now);
}

void TcpConnection::TakeDuplicateAck() {
  ++duplicate_acks_;
  if (recovering_) {
    cwnd_ += send_mss_;
    return;
  }
  if (duplicate_acks_ != kDuplicateThreshold) return;
  // A loss that a time-out already answered is not answered twice.
  if (una_ < recover_ && recover_ != 0) return;
  const auto flight = static_cast<uint32_t>(std::min<uint64_t>(max_ - una_, UINT32_MAX));
  ssthresh_ = std::max(flight / 2, 2U * send_mss_);
  recover_ = max_;
  recovering_ = true;
  timing_ = false;
  ResendFirst();
  cwnd_ = ssthresh_ + kDuplicateThreshold * send_mss_;
}

void TcpConnection::AdvanceAfterFinAcked(TcpTime now) {
  switch (state_) {
    case TcpState::kFinWait1:
      state_ = TcpState::kFinWait2;
      state_deadline_ = now + settings_.fin_timeout;
      break;
    case TcpState::kClosing: EnterTimeWait(now); break;
    case TcpState::kLastAck: Finish(); break;
    default: break;
  }
}

void TcpConnection::TakeData(const ReceivedSegment& segment, TcpTime now) {
  const TcpHeader& header = segment.header;
  if (state_ == TcpState::kTimeWait && header.Has(TcpHeader::kFin)) {
    // The peer did not hear our ACK of its FIN.
    SendAck();
    EnterTimeWait(now);
    return;
  }
  const bool takes_data =
      state_ == TcpState::kEstablished || state_ == TcpState::kFinWait1 || state_ == TcpState::kFinWait2;
  if (!takes_data || fin_received_) return;
  const size_t length = segment.payload.length;
  // Where the segment lies in the stream; it may begin before what came in order.
  const int64_t segment_start = static_cast<int64_t>(rcv_nxt_) + Difference(header.sequence, ReceiveNext());
  const int64_t segment_end = segment_start + static_cast<int64_t>(length);
  bool immediate = false;
  if (length != 0) {
    const uint64_t start = std::max<uint64_t>(rcv_nxt_, static_cast<uint64_t>(std::max<int64_t>(segment_start, 0)));
    const uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(std::max<int64_t>(segment_end, 0)), rcv_edge_);
    if (end > start) {
      const bool had_holes = range_count_ != 0;
      Place(start, segment.payload, static_cast<size_t>(static_cast<int64_t>(start) - segment_start),
            static_cast<size_t>(end - start));
      if (start == rcv_nxt_) {
        rcv_nxt_ = end;
        // Ranges that now join the stream come in with it.
        while (range_count_ != 0 && ranges_[0].start <= rcv_nxt_) {
          rcv_nxt_ = std::max(rcv_nxt_, ranges_[0].end);
          std::shift_left(ranges_.begin(), ranges_.begin() + static_cast<ptrdiff_t>(range_count_), 1);
          --range_count_;
        }
        immediate = had_holes;
      } else {
        // Out of order: the duplicate ACK tells the sender at once.
        immediate = true;
      }
    } else {
      immediate = true;
    }
  }
  // A FIN counts only where all of its segment's data fitted the window.
  if (header.Has(TcpHeader::kFin) && segment_end >= static_cast<int64_t>(rcv_nxt_) &&
      static_cast<uint64_t>(segment_end) <= std::max(rcv_edge_, rcv_nxt_)) {
    fin_pending_ = true;
    fin_offset_ = static_cast<uint64_t>(segment_end);
  }
  if (fin_pending_ && fin_offset_ == rcv_nxt_) {
    fin_pending_ = false;
    range_count_ = 0;
    TakeFin(now);
    return;
  }
  if (length == 0) return;
  if (immediate || ++unacked_segments_ >= 2) {
    SendAck();
  } else if (ack_at_ == 0) {
    ack_at_ = now + kDelayedAck;
  }
}

// Copies the payload's bytes from skip, count of them, to the ring at the stream offset, and notes a range that lies
// beyond what came in order.
void TcpConnection::Place(uint64_t offset, const ScatteredBytes& payload, size_t skip, size_t count) {
  const size_t capacity = receive_buffer_.size();
  size_t done = 0;
  while (done < count) {
    const size_t index = RingIndex(offset + done, capacity);
    const size_t run = std::min(count - done, capacity - index);
    payload.Copy(skip + done, MutableBytes(receive_buffer_).subspan(index, run));
    done += run;
  }
  const uint64_t end = offset + count;
  if (offset <= rcv_nxt_) return;
  // Merge into the sorted ranges; when they are all taken, the segment is still in the ring but forgotten, and the
  // peer sends it again.
  Range added{offset, end};
  size_t index = 0;
  while (index < range_count_ && ranges_[index].end < added.start) ++index;
  size_t last = index;
  while (last < range_count_ && ranges_[last].start <= added.end) {
    added.start = std::min(added.start, ranges_[last].start);
    added.end = std::max(added.end, ranges_[last].end);
    ++last;
  }
  const size_t merged = last - index;
  if (merged == 0) {
    if (range_count_ == kOutOfOrderRanges) return;
    std::shift_right(ranges_.begin() + index, ranges_.begin() + range_count_ + 1, 1);
    ++range_count_;
  } else if (merged > 1) {
    std::shift_left(ranges_.begin() + index + 1, ranges_.begin() + range_count_, merged - 1);
    range_count_ -= merged - 1;
  }
  ranges_[index] = added;
}

void TcpConnection::TakeFin(TcpTime now) {
  fin_received_ = true;
  SendAck();
  switch (state_) {
    case TcpState::kEstablished: state_ = TcpState::kCloseWait; break;
    case TcpState::kFinWait1:
      if (una_ == SendEnd())
        EnterTimeWait(now);
      else
        state_ = TcpState::kClosing;
      break;
    case TcpState::kFinWait2: EnterTimeWait(now); break;
    default: break;
  }
}

void TcpConnection::TakeUnreachable(EFI_STATUS status) {
  if (state_ != TcpState::kClosed) Fail(status);
}

// -- The caller's side --

size_t TcpConnection::Write(Bytes data) {
  const size_t count = std::min(data.size(), SendRoom());
  const size_t capacity = send_buffer_.size();
  size_t done = 0;
  while (done < count) {
    const size_t index = RingIndex(written_ + done, capacity);
    const size_t run = std::min(count - done, capacity - index);
    MemoryMove(MutableBytes(send_buffer_).subspan(index, run), data.subspan(done, run));
    done += run;
  }
  written_ += count;
  return count;
}

size_t TcpConnection::Read(MutableBytes destination) {
  const size_t count = std::min(destination.size(), Readable());
  const size_t capacity = receive_buffer_.size();
  size_t done = 0;
  while (done < count) {
    const size_t index = RingIndex(read_ + done, capacity);
    const size_t run = std::min(count - done, capacity - index);
    MemoryMove(destination.subspan(done, run), Bytes(receive_buffer_).subspan(index, run));
    done += run;
  }
  read_ += count;
  // A peer that waits on a closed window hears at once when it has opened far enough to be worth filling.
  if (count != 0 && IsSynchronized() && !fin_received_) {
    const uint64_t possible = read_ + receive_buffer_.size();
    const uint64_t gain = possible > rcv_edge_ ? possible - rcv_edge_ : 0;
    const uint64_t worth = std::min<uint64_t>(receive_buffer_.size() / 2, 2U * send_mss_);
    if (gain >= worth && (rcv_edge_ - rcv_nxt_) < receive_buffer_.size() / 2) SendAck();
  }
  return count;
}

void TcpConnection::Close(TcpTime now) {
  switch (state_) {
    case TcpState::kSynSent:
    case TcpState::kSynReceived: Finish(); return;
    case TcpState::kEstablished: state_ = TcpState::kFinWait1; break;
    case TcpState::kCloseWait: state_ = TcpState::kLastAck; break;
    default: return;
  }
  fin_queued_ = true;
  Push(now);
}

void TcpConnection::Abort() {
  if (state_ == TcpState::kClosed) return;
  if (IsSynchronized() || state_ == TcpState::kSynReceived) SendReset(SendSequence(max_), 0, false);
  Fail(EFI_ABORTED);
}

void TcpConnection::Push(TcpTime now) {
  if (!IsSynchronized() || state_ == TcpState::kTimeWait) return;
  for (;;) {
    const uint64_t window_end = una_ + std::min(send_window_, cwnd_);
    const uint64_t usable = window_end > nxt_ ? window_end - nxt_ : 0;
    const uint64_t available = written_ > nxt_ ? written_ - nxt_ : 0;
    const size_t length = static_cast<size_t>(std::min<uint64_t>({available, usable, send_mss_}));
    const bool all = length == available;
    const bool fin = fin_queued_ && all && nxt_ + length == written_ && nxt_ <= written_;
    // Silly-window avoidance: full segments, or the last of the data when nothing is in flight (or Nagle is off),
    // or half the largest window the peer offered.
    bool send = length == send_mss_ || (all && length != 0 && (!settings_.nagle || InFlight() == 0)) ||
                (length != 0 && length >= max_send_window_ / 2);
    if (fin && (length == 0 || send)) send = true;
    if (!send) break;
    SendData(nxt_, length, fin, all);
    nxt_ += length + (fin ? 1 : 0);
    if (nxt_ > max_) {
      if (!timing_) {
        timing_ = true;
        timed_offset_ = nxt_ - 1;
        timed_at_ = now;
      }
      max_ = nxt_;
    }
    ArmRetransmit(now);
    if (fin) break;
  }
  // A closed window is probed for as long as the peer answers.
  const bool waiting = written_ > nxt_ && InFlight() == 0;
  if (waiting && persist_at_ == 0) {
    persist_interval_ = std::max(rto_, kMinimumRetransmit);
    persist_at_ = now + persist_interval_;
  }
}

// -- Timers --

void TcpConnection::Tick(TcpTime now) {
  if (state_ == TcpState::kClosed) return;
  if (state_deadline_ != 0 && now >= state_deadline_) {
    if (state_ == TcpState::kSynSent || state_ == TcpState::kSynReceived)
      Fail(EFI_TIMEOUT);
    else
      Finish();
    return;
  }
  if (ack_at_ != 0 && now >= ack_at_) SendAck();
  if (retransmit_at_ != 0 && now >= retransmit_at_) OnRetransmitTimeout(now);
  if (state_ == TcpState::kClosed) return;
  if (persist_at_ != 0 && now >= persist_at_) OnPersistTimeout(now);
  if (keep_alive_at_ != 0 && now >= keep_alive_at_) OnKeepAlive(now);
}

void TcpConnection::ArmRetransmit(TcpTime now) {
  if (retransmit_at_ == 0) retransmit_at_ = now + rto_;
}

void TcpConnection::SampleRoundTrip(TcpTime sample) {
  if (!has_rtt_) {
    srtt8_ = sample * 8;
    rttvar4_ = sample * 2;
    has_rtt_ = true;
  } else {
    const TcpTime srtt = srtt8_ / 8;
    const TcpTime deviation = srtt > sample ? srtt - sample : sample - srtt;
    rttvar4_ = rttvar4_ - rttvar4_ / 4 + deviation;
    srtt8_ = srtt8_ - srtt8_ / 8 + sample;
  }
  rto_ = std::clamp(srtt8_ / 8 + std::max(kClockGranularity, rttvar4_), kMinimumRetransmit, kMaximumRetransmit);
}

void TcpConnection::OnRetransmitTimeout(TcpTime now) {
  retransmit_at_ = 0;
  timing_ = false;
  rto_ = std::min(rto_ * 2, kMaximumRetransmit);
  if (state_ == TcpState::kSynSent || state_ == TcpState::kSynReceived) {
    // The connect time-out bounds these; the back-off spaces them.
    SendSyn(state_ == TcpState::kSynReceived);
    ArmRetransmit(now);
    return;
  }
  if (una_ >= max_) return;
  if (++retries_ > settings_.data_retries) {
    SendReset(SendSequence(max_), 0, false);
    Fail(EFI_TIMEOUT);
    return;
  }
  const auto flight = static_cast<uint32_t>(std::min<uint64_t>(max_ - una_, UINT32_MAX));
  ssthresh_ = std::max(flight / 2, 2U * send_mss_);
  cwnd_ = send_mss_;
  recovering_ = false;
  recover_ = max_;
  duplicate_acks_ = 0;
  // Everything after the first segment goes again as the window reopens.
  nxt_ = una_ + ResendFirst();
  ArmRetransmit(now);
}

void TcpConnection::OnPersistTimeout(TcpTime now) {
  persist_at_ = 0;
  if (written_ <= nxt_ || InFlight() != 0 || !IsSynchronized()) return;
  const uint32_t usable = std::min(send_window_, cwnd_);
  if (usable != 0) {
    // A window that silly-window avoidance would wait on forever is filled after all.
    const auto length = static_cast<size_t>(std::min<uint64_t>({written_ - nxt_, usable, send_mss_}));
    SendData(nxt_, length, false, true);
    nxt_ += length;
    max_ = std::max(max_, nxt_);
    ArmRetransmit(now);
    return;
  }
  // One byte past the closed window: the peer answers with its window, or takes the byte when it has room.
  SendData(nxt_, 1, false, false);
  max_ = std::max(max_, nxt_ + 1);
  persist_interval_ = std::min(persist_interval_ * 2, kMaximumRetransmit);
  persist_at_ = now + persist_interval_;
}

void TcpConnection::OnKeepAlive(TcpTime now) {
  if (!IsSynchronized() || settings_.keep_alive_time == 0) {
    keep_alive_at_ = 0;
    return;
  }
  if (keep_alive_sent_ == settings_.keep_alive_probes) {
    SendReset(SendSequence(max_), 0, false);
    Fail(EFI_TIMEOUT);
    return;
  }
  // A segment one below what the peer has seen makes it answer with an ACK.
  TcpHeader header{.sequence = SendSequence(una_) - 1, .flags = TcpHeader::kAck};
  Emit(header, 0, 0);
  ++keep_alive_sent_;
  keep_alive_at_ = now + settings_.keep_alive_interval;
}

void TcpConnection::EnterTimeWait(TcpTime now) {
  state_ = TcpState::kTimeWait;
  state_deadline_ = now + settings_.time_wait;
  retransmit_at_ = 0;
  persist_at_ = 0;
  keep_alive_at_ = 0;
}

void TcpConnection::Fail(EFI_STATUS status) {
  failure_ = status;
  Finish();
}

void TcpConnection::Finish() {
  state_ = TcpState::kClosed;
  retransmit_at_ = 0;
  persist_at_ = 0;
  keep_alive_at_ = 0;
  ack_at_ = 0;
  state_deadline_ = 0;
}

// -- Sending --

uint16_t TcpConnection::AnnounceWindow() {
  // The right edge moves on only by a worthwhile step, so that the peer never fills slivers.
  const uint64_t possible = read_ + receive_buffer_.size();
  const uint64_t step = std::min<uint64_t>(receive_buffer_.size() / 2, send_mss_);
  if (possible >= rcv_edge_ + step || rcv_edge_ < rcv_nxt_) rcv_edge_ = std::max(rcv_edge_, possible);
  if (fin_received_) rcv_edge_ = std::max(rcv_edge_, rcv_nxt_);
  const uint64_t open = rcv_edge_ > rcv_nxt_ ? rcv_edge_ - rcv_nxt_ : 0;
  const auto field = static_cast<uint16_t>(std::min<uint64_t>(open >> receive_scale_, kLargestWindowField));
  // Scaling rounds down: the edge is what the peer will compute.
  rcv_edge_ = std::min(rcv_edge_, rcv_nxt_ + (uint64_t{field} << receive_scale_));
  rcv_edge_ = std::max(rcv_edge_, rcv_nxt_);
  return field;
}

void TcpConnection::Emit(TcpHeader& header, uint64_t offset, size_t length) {
  header.source_port = local_port_;
  header.destination_port = remote_port_;
  if (header.Has(TcpHeader::kAck)) {
    header.acknowledgment = ReceiveNext();
    header.window = AnnounceWindow();
    unacked_segments_ = 0;
    ack_at_ = 0;
  }
  uint8_t bytes[TcpHeader::kLargestWritten];
  const MutableBytes head = MutableBytes(bytes).first(header.HeaderLength());
  header.checksum = 0;
  header.Write(head);
  if (length == 0) {
    output_.SendSegment(head, {}, {});
    return;
  }
  const size_t capacity = send_buffer_.size();
  const size_t index = RingIndex(offset, capacity);
  const size_t first = std::min(length, capacity - index);
  output_.SendSegment(head, Bytes(send_buffer_).subspan(index, first), Bytes(send_buffer_).first(length - first));
}

void TcpConnection::SendSyn(bool with_ack) {
  TcpHeader header{.sequence = iss_,
                   .flags = static_cast<uint8_t>(TcpHeader::kSyn | (with_ack ? TcpHeader::kAck : 0)),
                   .maximum_segment = settings_.maximum_segment};
  if (settings_.window_scaling) header.window_scale = offered_scale_;
  header.source_port = local_port_;
  header.destination_port = remote_port_;
  if (with_ack) header.acknowledgment = irs_ + 1;
  header.window = static_cast<uint16_t>(std::min<uint32_t>(settings_.receive_buffer, kLargestWindowField));
  rcv_edge_ = header.window;
  uint8_t bytes[TcpHeader::kLargestWritten];
  const MutableBytes head = MutableBytes(bytes).first(header.HeaderLength());
  header.Write(head);
  output_.SendSegment(head, {}, {});
}

void TcpConnection::SendAck() {
  if (state_ == TcpState::kClosed || state_ == TcpState::kSynSent) return;
  TcpHeader header{.sequence = SendSequence(nxt_), .flags = TcpHeader::kAck};
  Emit(header, 0, 0);
}

void TcpConnection::SendChallengeAck(TcpTime now) {
  const TcpTime second = now / 1000;
  if (second != challenge_second_) {
    challenge_second_ = second;
    challenges_ = 0;
  }
  if (challenges_++ < kChallengesPerSecond) SendAck();
}

void TcpConnection::SendReset(uint32_t sequence, uint32_t acknowledgment, bool with_ack) {
  TcpHeader header{.sequence = sequence,
                   .acknowledgment = acknowledgment,
                   .flags = static_cast<uint8_t>(TcpHeader::kReset | (with_ack ? TcpHeader::kAck : 0))};
  header.source_port = local_port_;
  header.destination_port = remote_port_;
  uint8_t bytes[TcpHeader::kLargestWritten];
  const MutableBytes head = MutableBytes(bytes).first(header.HeaderLength());
  header.Write(head);
  output_.SendSegment(head, {}, {});
}

// The first segment that is not acknowledged, again; gives the sequence space it covers.
uint64_t TcpConnection::ResendFirst() {
  const uint64_t available = written_ > una_ ? written_ - una_ : 0;
  const auto length = static_cast<size_t>(std::min<uint64_t>(available, send_mss_));
  const bool fin = fin_queued_ && una_ + length == written_ && max_ > written_;
  if (length == 0 && !fin) return 0;
  SendData(una_, length, fin, length == available);
  return length + (fin ? 1 : 0);
}

void TcpConnection::SendData(uint64_t offset, size_t length, bool fin, bool push) {
  TcpHeader header{.sequence = SendSequence(offset),
                   .flags = static_cast<uint8_t>(TcpHeader::kAck | (fin ? TcpHeader::kFin : 0) |
                                                 (push && length != 0 ? TcpHeader::kPush : 0))};
  Emit(header, offset, length);
}

}  // namespace lumvo::firmware_core::network::tcp
