// One TCP connection, opened actively: the state machine, the send and receive buffers, retransmission, congestion
// control and the timers. It touches nothing: segments come in through Receive, go out through the output it is
// given, and time is whatever the caller says it is, so the same code runs on the wire and in a test without one.
#pragma once

#include <array>

#include "base/containers/buffer.h"
#include "firmware_core/network/tcp/segment.h"

namespace lumvo::firmware_core::network::tcp {

// Milliseconds of a clock that only goes forward.
using TcpTime = uint64_t;

enum class TcpState : uint8_t {
  kClosed,
  kSynSent,
  kSynReceived,
  kEstablished,
  kFinWait1,
  kFinWait2,
  kClosing,
  kTimeWait,
  kCloseWait,
  kLastAck,
};

// What a connection is opened with; zeros stand for the defaults.
struct TcpSettings {
  static constexpr uint32_t kDefaultBufferSize = 1 << 20;
  static constexpr TcpTime kDefaultConnectTimeout = 75'000;
  static constexpr TcpTime kDefaultFinTimeout = 60'000;
  static constexpr TcpTime kDefaultTimeWait = 60'000;
  static constexpr uint32_t kDefaultDataRetries = 12;

  // Zeros become the defaults; keep-alive stays off without a time.
  TcpSettings WithDefaults() const;

  uint32_t receive_buffer = 0;
  uint32_t send_buffer = 0;
  uint16_t maximum_segment = 0;  // What the path's MTU leaves for a segment's payload.
  TcpTime connect_timeout = 0;
  uint32_t data_retries = 0;
  TcpTime fin_timeout = 0;
  TcpTime time_wait = 0;
  uint32_t keep_alive_probes = 0;
  TcpTime keep_alive_time = 0;
  TcpTime keep_alive_interval = 0;
  bool nagle = false;
  bool window_scaling = true;
};

// Where the connection's segments go. The header holds the TCP header and options with a zero checksum, which the
// output completes with its pseudo header; the payload is in one or two runs, which live only for the call.
class SegmentOutput {
 public:
  virtual void SendSegment(MutableBytes header, Bytes first, Bytes second) = 0;

 protected:
  ~SegmentOutput() = default;
};

class TcpConnection {
 public:
  static constexpr uint16_t kDefaultPeerSegment = 536;
  static constexpr TcpTime kInitialRetransmit = 1'000;
  // Below the standard's second: a loss on a short path is found again at once, and samples never go lower.
  static constexpr TcpTime kMinimumRetransmit = 200;
  static constexpr TcpTime kMaximumRetransmit = 60'000;
  static constexpr TcpTime kDelayedAck = 200;
  static constexpr uint32_t kDuplicateThreshold = 3;
  static constexpr uint32_t kChallengesPerSecond = 10;
  static constexpr size_t kOutOfOrderRanges = 32;
  static constexpr uint32_t kLargestCongestionWindow = 1U << 30;

  explicit TcpConnection(SegmentOutput& output) : output_(output) {}

  // Takes the buffers and sends the SYN; a connection is opened once. EFI_OUT_OF_RESOURCES without memory for the
  // buffers, EFI_ALREADY_STARTED the second time.
  Result<void> Open(const TcpSettings& settings, uint16_t local_port, uint16_t remote_port, uint32_t initial_sequence,
                    TcpTime now);

  // A segment of this connection's ports whose checksum held.
  void Receive(const ReceivedSegment& segment, TcpTime now);
  // An ICMP error about this connection: the connection ends with the status.
  void TakeUnreachable(EFI_STATUS status);

  // Copies what there is room for into the send buffer and gives the count; nothing once the connection closes.
  size_t Write(Bytes data);
  // Sends what the windows allow of what was written.
  void Push(TcpTime now);
  // Takes received bytes in order and gives the count; a window that opens far enough is announced.
  size_t Read(MutableBytes destination);
  // A FIN follows the data written so far.
  void Close(TcpTime now);
  // Ends the connection at once, with a reset to a synchronized peer.
  void Abort();
  // Runs the timers that are due.
  void Tick(TcpTime now);

  TcpState State() const { return state_; }
  // Why the connection ended, if it ended otherwise than by the orderly close: reset, refused, timed out, or the
  // ICMP error's status. EFI_SUCCESS while it has not failed.
  EFI_STATUS Failure() const { return failure_; }
  bool IsSynchronized() const { return state_ > TcpState::kSynReceived; }
  bool IsOpen() const { return state_ != TcpState::kClosed; }
  // Stream bytes the peer acknowledged, and written by the caller, since the start.
  uint64_t Acknowledged() const { return std::min(una_, written_); }
  uint64_t Written() const { return written_; }
  size_t SendRoom() const;
  size_t Readable() const { return static_cast<size_t>(rcv_nxt_ - read_); }
  // The peer's FIN has come in order: nothing follows what is readable.
  bool PeerFinished() const { return fin_received_; }
  // Our FIN was acknowledged, or the connection is gone.
  bool CloseDone() const;
  uint16_t SendSegmentSize() const { return send_mss_; }
  uint32_t CongestionWindow() const { return cwnd_; }
  uint8_t SendScale() const { return send_scale_; }
  uint8_t ReceiveScale() const { return receive_scale_; }
  TcpTime RetransmitTimeout() const { return rto_; }
  uint16_t LocalPort() const { return local_port_; }
  uint16_t RemotePort() const { return remote_port_; }

 private:
  struct Range {
    uint64_t start, end;
  };

  uint32_t SendSequence(uint64_t offset) const { return iss_ + 1 + static_cast<uint32_t>(offset); }
  uint32_t ReceiveNext() const { return irs_ + 1 + static_cast<uint32_t>(rcv_nxt_) + (fin_received_ ? 1 : 0); }
  uint64_t SendEnd() const { return written_ + (fin_queued_ ? 1 : 0); }
  uint64_t InFlight() const { return nxt_ - std::min(una_, nxt_); }

  void ReceiveInSynSent(const ReceivedSegment& segment, TcpTime now);
  bool IsAcceptable(const TcpHeader& header, size_t length) const;
  bool TakeAck(const TcpHeader& header, size_t payload_length, TcpTime now);
  void TakeNewAck(uint64_t acked, TcpTime now);
  void TakeDuplicateAck();
  void UpdateWindow(const TcpHeader& header);
  void TakeData(const ReceivedSegment& segment, TcpTime now);
  void Place(uint64_t offset, const ScatteredBytes& payload, size_t skip, size_t count);
  void TakeFin(TcpTime now);
  void AdvanceAfterFinAcked(TcpTime now);

  void SendSyn(bool with_ack);
  void SendAck();
  void SendChallengeAck(TcpTime now);
  void SendReset(uint32_t sequence, uint32_t acknowledgment, bool with_ack);
  void SendData(uint64_t offset, size_t length, bool fin, bool push);
  uint64_t ResendFirst();
  void Emit(TcpHeader& header, uint64_t offset, size_t length);
  uint16_t AnnounceWindow();
  void SampleRoundTrip(TcpTime sample);
  void ArmRetransmit(TcpTime now);
  void OnRetransmitTimeout(TcpTime now);
  void OnPersistTimeout(TcpTime now);
  void OnKeepAlive(TcpTime now);
  void EnterTimeWait(TcpTime now);
  void Fail(EFI_STATUS status);
  void Finish();

  SegmentOutput& output_;
  TcpSettings settings_;
  TcpState state_ = TcpState::kClosed;
  bool opened_ = false;
  EFI_STATUS failure_ = EFI_SUCCESS;
  uint16_t local_port_ = 0, remote_port_ = 0;

  // Sending. Offsets count the stream's bytes from the first after the SYN; the FIN takes the offset after the last.
  Buffer send_buffer_;
  uint32_t iss_ = 0;
  uint64_t una_ = 0;      // The first offset not acknowledged.
  uint64_t nxt_ = 0;      // The next to send; below max_ after a time-out sends again from una_.
  uint64_t max_ = 0;      // The highest sent, plus one.
  uint64_t written_ = 0;  // The end of what the caller wrote.
  bool fin_queued_ = false;
  bool syn_acked_ = false;
  uint32_t send_window_ = 0;                       // Scaled.
  uint32_t max_send_window_ = 0;                   // The largest the peer offered.
  uint32_t window_sequence_ = 0, window_ack_ = 0;  // Of the segment that last set the window.
  uint16_t send_mss_ = kDefaultPeerSegment;
  uint8_t send_scale_ = 0;
  uint8_t receive_scale_ = 0;
  uint8_t offered_scale_ = 0;  // What our SYN offers.

  // Congestion control, in bytes.
  uint32_t cwnd_ = 0;
  uint32_t ssthresh_ = UINT32_MAX;
  uint32_t duplicate_acks_ = 0;
  bool recovering_ = false;
  uint64_t recover_ = 0;  // max_ when the loss was found; acknowledging it ends recovery.

  // Round trips and retransmission.
  TcpTime srtt8_ = 0, rttvar4_ = 0;  // Smoothed, times 8 and 4.
  bool has_rtt_ = false;
  TcpTime rto_ = kInitialRetransmit;
  bool timing_ = false;
  uint64_t timed_offset_ = 0;
  TcpTime timed_at_ = 0;
  uint32_t retries_ = 0;
  TcpTime retransmit_at_ = 0;  // 0: not armed; so are the other deadlines.
  TcpTime persist_at_ = 0;
  TcpTime persist_interval_ = 0;

  // Receiving: offsets of the peer's stream, in a ring of the receive buffer's size.
  Buffer receive_buffer_;
  uint32_t irs_ = 0;
  uint64_t read_ = 0;      // Taken by the caller.
  uint64_t rcv_nxt_ = 0;   // The end of what came in order.
  uint64_t rcv_edge_ = 0;  // The right edge announced, which never moves back.
  bool fin_received_ = false;
  bool fin_pending_ = false;  // A FIN came beyond a hole.
  uint64_t fin_offset_ = 0;
  std::array<Range, kOutOfOrderRanges> ranges_{};
  size_t range_count_ = 0;
  uint32_t unacked_segments_ = 0;
  TcpTime ack_at_ = 0;

  TcpTime state_deadline_ = 0;  // The connect time-out, or the end of FIN-WAIT-2 or TIME-WAIT.
  TcpTime keep_alive_at_ = 0;
  uint32_t keep_alive_sent_ = 0;
  TcpTime challenge_second_ = 0;
  uint32_t challenges_ = 0;
};

}  // namespace lumvo::firmware_core::network::tcp
