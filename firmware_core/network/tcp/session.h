// The tokens of one TCP child and the connection that completes them, alike for both IP versions: connect, transmit,
// receive and close tokens wait here until the connection's state answers them, and every token ends, with data,
// with the connection's end, or by a cancel or reset. The IP child under it is the version's own, behind SessionLink.
#pragma once

#include "base/containers/function_view.h"
#include "base/containers/vector.h"
#include "firmware_core/network/tcp/connection.h"
#include "uefi/protocol/tcp4.h"

namespace lumvo::firmware_core::network::tcp {

// What a session needs of the child it serves.
class SessionLink {
 public:
  // The IP layer's pseudo header for a segment of this length between the child's addresses.
  virtual uint16_t PseudoHeaderSum(uint16_t length) const = 0;
  // Hands a whole segment, checksum included, to the IP child; a segment that cannot go is lost like any other.
  virtual void SendDatagram(Bytes segment) = 0;

 protected:
  ~SessionLink() = default;
};

// The clock of the core's timers, in the connection's milliseconds.
TcpTime CurrentTime();

// The settings that a caller's options ask for, with the segment size that the IP child leaves.
TcpSettings SettingsOf(const EFI_TCP4_OPTION* option, uint16_t maximum_segment);
// The options as GetModeData reports them, the defaults filled in.
EFI_TCP4_OPTION OptionsOf(const TcpSettings& settings);

// The caller's port, unless taken, or for 0 a free one from the dynamic range, searched from a random place so that a
// peer cannot guess it. EFI_ACCESS_DENIED for a port taken, EFI_OUT_OF_RESOURCES when all are.
Result<uint16_t> ChooseStationPort(uint16_t requested, FunctionView<bool(uint16_t)> taken);

// The connection's state as the protocols number it.
uint32_t ProtocolStateOf(TcpState state);

class TcpSession final : private SegmentOutput {
 public:
  explicit TcpSession(SessionLink& link) : link_(link) {}
  ~TcpSession() { Reset(EFI_ABORTED); }
  TcpSession(const TcpSession&) = delete;
  TcpSession& operator=(const TcpSession&) = delete;

  // The settings are kept for the connection, which Connect opens.
  void Prepare(const TcpSettings& settings, uint16_t local_port, uint16_t remote_port);
  const TcpSettings& Settings() const { return settings_; }
  uint16_t LocalPort() const { return local_port_; }
  uint16_t RemotePort() const { return remote_port_; }

  Result<void> Connect(EFI_TCP4_CONNECTION_TOKEN& token);
  Result<void> Transmit(EFI_TCP4_IO_TOKEN& token);
  Result<void> Receive(EFI_TCP4_IO_TOKEN& token);
  Result<void> Close(EFI_TCP4_CLOSE_TOKEN& token);
  Result<void> Cancel(EFI_TCP4_COMPLETION_TOKEN* token);

  // A segment from the IP child whose pseudo header sums to pseudo_header_sum for its length; wrong checksums,
  // headers and ports are dropped here.
  void TakeSegment(std::span<const PacketFragment> pieces, size_t length, uint16_t pseudo_header_sum);
  // An ICMP error about the connection's ports.
  void TakeUnreachable(EFI_STATUS status);
  // Runs what the clock makes due.
  void Tick();

  // Every token ends with the status, and the connection goes, with a reset to a synchronized peer.
  void Reset(EFI_STATUS status);

  TcpState State() const { return connection_ ? connection_->State() : TcpState::kClosed; }
  const TcpConnection* Connection() const { return connection_.Get(); }

 private:
  struct PendingTransmit {
    EFI_TCP4_IO_TOKEN* token;
    uint64_t end;       // The stream offset after its last byte, once all of it is written.
    uint32_t fragment;  // Where writing goes on.
    uint32_t within;
  };

  void SendSegment(MutableBytes header, Bytes first, Bytes second) override;

  bool IsQueued(const EFI_TCP4_COMPLETION_TOKEN& token) const;
  void FeedTransmits();
  // Completes what the connection's state answers; called after anything that may have changed it.
  void Settle();
  void SettleConnect();
  void SettleTransmits();
  void SettleReceives();
  void SettleClose();
  EFI_STATUS EndStatus() const;

  SessionLink& link_;
  TcpSettings settings_;
  uint16_t local_port_ = 0, remote_port_ = 0;
  Box<TcpConnection> connection_;
  EFI_TCP4_CONNECTION_TOKEN* connect_ = nullptr;
  EFI_TCP4_CLOSE_TOKEN* close_ = nullptr;
  bool closing_ = false;  // Close was called: no more transmits or receives.
  bool aborted_ = false;
  Vector<PendingTransmit> transmits_;
  Vector<EFI_TCP4_IO_TOKEN*> receives_;
  Buffer segment_;  // Where an outgoing segment is put together.
};

}  // namespace lumvo::firmware_core::network::tcp
