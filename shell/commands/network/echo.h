// The engine of ping: an echo request a second over an IP child, replies matched to the requests in flight, time-outs,
// and the statistics at the end. What differs between the IP versions is the child; what differs between ping and
// ping6 is in their rules.
#pragma once

#include <optional>

#include "base/containers/list.h"
#include "base/containers/vector.h"
#include "base/hii/text_table.h"
#include "base/services/event.h"

namespace lumvo::shell::commands::network {

struct EchoRules {
  Message<"d"> send_failed;  // The sequence number of a request that could not be sent.
  Message<"d"> timed_out;
  Message<"dsdddd"> reply;  // Length, target, sequence, hop limit, and the time as the range of its tick.
  Message<"dddd"> summary;
  Message<"dddddd"> round_trips;
  Message<"r"> receive_failed;
  // ping counts a request that timed out, or could not be sent, as received and gives the loss as 100 less the share
  // that was answered; ping6 counts only answers and gives the share that was lost.
  bool counts_lost_as_received;
  // ping stops at the shell's break request; ping6 at Esc or Ctrl-C read from the console itself.
  bool stops_at_escape;
};

// One request in flight, which owns its payload, its token and the token's event.
struct PingRequest : ListNode<> {
  virtual ~PingRequest() = default;
  virtual EFI_STATUS TokenStatus() const = 0;

  uint16_t sequence = 0;
  uint32_t stamp = 0;  // The tick count at sending.
  Buffer payload;
  Event event;
};

// An echo reply that passed the checks of its version. Sequence and stamp are as they were sent.
struct EchoReply {
  uint32_t length;
  uint16_t sequence;
  uint32_t stamp;
  uint8_t hop_limit;
};

class PingSession;

// A configured IP child of one version, and what it makes of the packets it carries.
class EchoChild {
 public:
  virtual ~EchoChild() = default;

  // The ICMP type of an echo request.
  virtual uint8_t RequestType() const = 0;

  // Builds the request's token and transmit data around its payload, and the checksum if it is the sender's.
  virtual Result<Box<PingRequest>> MakeRequest(Buffer payload, Event event) = 0;
  virtual EFI_STATUS Transmit(PingRequest& request) = 0;
  virtual void Cancel(PingRequest& request) = 0;

  // Posts the receive token; what arrives goes to the session's OnReceived.
  virtual EFI_STATUS Receive() = 0;
  virtual void Poll() = 0;

  void Attach(PingSession* session) { session_ = session; }

 protected:
  PingSession* session_ = nullptr;
};

// Echo requests are built with the layout of ICMP and ICMPv6: type, code, checksum, identifier, then the sequence
// number and the tick stamp in the machine's order.
inline constexpr size_t kEchoSequenceOffset = 6;
inline constexpr size_t kEchoStampOffset = 8;
inline constexpr size_t kEchoHeaderSize = 12;

// Reads type, code, sequence and stamp of an echo message's first bytes.
struct EchoHeader {
  static Result<EchoHeader> Parse(Bytes bytes);

  uint8_t type;
  uint8_t code;
  uint16_t sequence;
  uint32_t stamp;
};

// The echo header of a reply, gathered from as many of its fragments as hold it.
template <class Fragment>
std::optional<EchoHeader> GatherEchoHeader(std::span<const Fragment> fragments) {
  uint8_t head[kEchoHeaderSize];
  size_t gathered = 0;
  for (const Fragment& fragment : fragments) {
    if (gathered == sizeof(head)) break;
    const size_t size = std::min<size_t>(fragment.FragmentLength, sizeof(head) - gathered);
    if (size != 0 && fragment.FragmentBuffer == nullptr) return std::nullopt;
    MemoryMove(MutableBytes(head).subspan(gathered, size), BytesAt(fragment.FragmentBuffer, size));
    gathered += size;
  }
  const auto header = EchoHeader::Parse(Bytes(head).first(gathered));
  if (!header) return std::nullopt;
  return *header;
}

// The tick notification: adds one to the counter that is its context.
void CountPingTick(EFI_EVENT event, void* counter);

// One run. Its steps come in this order; the destructor cancels and frees whatever is still in flight.
class PingSession {
 public:
  struct Parameters {
    uint32_t count;
    uint32_t payload_size;
    TerminatedText target_text;
  };

  PingSession(const EchoRules& rules, EchoChild& child, Parameters parameters);
  PingSession(const PingSession&) = delete;
  PingSession& operator=(const PingSession&) = delete;
  ~PingSession();

  Result<void> StartReceiving();
  // Measures how many milliseconds a tick of the 1 ms timer takes, since the firmware's own timer may be coarser.
  Result<void> CalibrateTicks();
  Result<void> StartTicks();
  // An interface that is not ready yet loses the first try, and the timer goes on with the second.
  EFI_STATUS SendFirst();
  Result<void> StartSending();
  // Until all requests are answered or timed out, or a stop is asked for; then the send timer goes.
  void PollUntilDone();
  void PrintStatistics() const;

  // Where the child hands what arrived, the reply or nothing for a packet that failed the checks.
  void OnReceived(const std::optional<EchoReply>& reply);

  EFI_STATUS Status() const { return status_; }

 private:
  static constexpr uint64_t kTimeout = 5000;  // In milliseconds.

  EFI_STATUS TransmitEcho();
  void OnPingTimer();
  void CountLostTry();
  void Retire(PingRequest& request);
  bool StopRequested() const;
  uint64_t MillisecondsSince(uint32_t stamp) const;
  uint32_t Ticks() const { return *static_cast<const volatile uint32_t*>(&ticks_); }

  const EchoRules& rules_;
  EchoChild& child_;
  const Parameters parameters_;
  uint32_t tick_period_ = 1;
  uint32_t ticks_ = 0;
  Event tick_timer_;
  Event send_timer_;
  EFI_STATUS status_ = EFI_NOT_READY;
  List<PingRequest> pending_;
  uint32_t sent_ = 0;
  uint32_t received_ = 0;
  uint32_t lost_ = 0;
  uint64_t rtt_sum_ = 0;
  uint64_t rtt_minimum_ = UINT64_MAX;
  uint64_t rtt_maximum_ = 0;
};

}  // namespace lumvo::shell::commands::network
