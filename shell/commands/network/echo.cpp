// The echo engine. The send timer and the child's receive notification run at TPL_CALLBACK, the tick counter at
// TPL_NOTIFY; the handler's loop only polls, and reads the counts once the timer is gone.
#include "shell/commands/network/echo.h"

#include "base/memory/byte_reader.h"
#include "base/services/keys.h"
#include "base/services/task_priority.h"
#include "shell/lib/break.h"
#include "shell/lib/print.h"

namespace lumvo::shell::commands::network {
namespace {

constexpr uint64_t kSendInterval = Seconds(1);
constexpr uint64_t kTickInterval = Milliseconds(1);
constexpr uint32_t kCalibrationTicks = 10;
constexpr uint64_t kCalibrationStall = 1000;  // In microseconds.
// A timer that has not ticked ten times in this many stalls never will.
constexpr uint32_t kMostCalibrationStalls = 100'000;
constexpr CHAR16 kControlC = 0x03;
constexpr CHAR16 kEscape = 0x1B;

void EmptyPingNotify(EFI_EVENT, void*) {}

void Free(PingRequest& request) { Box<PingRequest>::Adopt(&request); }

}  // namespace

void CountPingTick(EFI_EVENT, void* counter) {
  auto& ticks = *static_cast<volatile uint32_t*>(counter);
  ticks = ticks + 1;
}

Result<EchoHeader> EchoHeader::Parse(Bytes bytes) {
  ByteReader reader(bytes);
  EchoHeader header{};
  header.type = TRY(reader.Read<uint8_t>());
  header.code = TRY(reader.Read<uint8_t>());
  TRY(reader.Skip(kEchoSequenceOffset - 2));
  header.sequence = TRY(reader.Read<uint16_t>());
  header.stamp = TRY(reader.Read<uint32_t>());
  return header;
}

PingSession::PingSession(const EchoRules& rules, EchoChild& child, Parameters parameters)
    : rules_(rules), child_(child), parameters_(parameters) {
  child_.Attach(this);
}

PingSession::~PingSession() {
  // Nothing of the child's may come in while the requests go.
  const RaisedTpl raised(TPL_CALLBACK);
  child_.Attach(nullptr);
  send_timer_.Close();
  while (PingRequest* request = pending_.First()) Retire(*request);
  tick_timer_.Close();
}

Result<void> PingSession::StartReceiving() {
  if (const EFI_STATUS status = child_.Receive(); EFI_ERROR(status)) {
    Print(rules_.receive_failed, status);
    return status;
  }
  send_timer_ =
      TRY(Event::Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Notify::Of<&PingSession::OnPingTimer>(*this)));
  return {};
}

Result<void> PingSession::CalibrateTicks() {
  uint32_t ticks = 0;
  Event timer = TRY(Event::Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, {CountPingTick, &ticks}));
  uint32_t stalls = 0;
  {
    const RaisedTpl raised(TPL_CALLBACK);
    TRY(timer.SetTimer(TimerPeriodic, kTickInterval));
    while (*static_cast<volatile uint32_t*>(&ticks) < kCalibrationTicks && stalls < kMostCalibrationStalls) {
      Ignore(BootServices().Stall(kCalibrationStall));
      ++stalls;
    }
  }
  timer.Close();
  if (ticks == 0) return EFI_TIMEOUT;
  tick_period_ = stalls < ticks ? 1 : stalls / ticks;
  return {};
}

Result<void> PingSession::StartTicks() {
  ticks_ = 0;
  tick_timer_ = TRY(Event::Create(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, {CountPingTick, &ticks_}));
  return tick_timer_.SetTimer(TimerPeriodic, kTickInterval);
}

// As the timer's sends do, at TPL_CALLBACK: a reply that comes back within Transmit, from the machine's own address,
// waits until Transmit is done with the request's token.
EFI_STATUS PingSession::SendFirst() {
  const RaisedTpl raised(TPL_CALLBACK);
  const EFI_STATUS status = TransmitEcho();
  if (status == EFI_NOT_READY) CountLostTry();
  return status;
}

Result<void> PingSession::StartSending() { return send_timer_.SetTimer(TimerPeriodic, kSendInterval); }

void PingSession::PollUntilDone() {
  while (*static_cast<volatile EFI_STATUS*>(&status_) == EFI_NOT_READY) {
    child_.Poll();
    if (StopRequested()) status_ = EFI_ABORTED;
  }
  // Nothing is sent or timed out while the statistics are read.
  send_timer_.Close();
}

bool PingSession::StopRequested() const {
  if (!rules_.stops_at_escape) return IsBreakRequested();
  const Result<EFI_INPUT_KEY> key = ReadKey();
  return key && (key->UnicodeChar == kEscape || key->UnicodeChar == kControlC ||
                 (key->UnicodeChar == 0 && key->ScanCode == SCAN_ESC));
}

// The loss is computed in signed 32 bits, as the texts have always shown it.
void PingSession::PrintStatistics() const {
  if (sent_ == 0) return;
  const auto sent = static_cast<int32_t>(sent_);
  const auto answered = static_cast<int32_t>(received_ - lost_);
  const int32_t loss = rules_.counts_lost_as_received ? 100 - answered * 100 / sent : (sent - answered) * 100 / sent;
  Print(rules_.summary, sent, answered, loss, rtt_sum_);
  if (answered <= 0) return;
  const uint64_t average = rtt_sum_ / static_cast<uint64_t>(answered);
  Print(rules_.round_trips, rtt_minimum_, rtt_minimum_ + tick_period_, rtt_maximum_, rtt_maximum_ + tick_period_,
        average, average + tick_period_);
}

EFI_STATUS PingSession::TransmitEcho() {
  auto payload = Buffer::OfSize(parameters_.payload_size);
  if (!payload) return EFI_OUT_OF_RESOURCES;
  const auto sequence = static_cast<uint16_t>(sent_ + 1);
  const uint32_t stamp = Ticks();
  (*payload)[0] = child_.RequestType();
  Store(*payload, kEchoSequenceOffset, sequence);
  Store(*payload, kEchoStampOffset, stamp);
  auto event = Event::Create(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, {EmptyPingNotify, nullptr});
  if (!event) return EFI_OUT_OF_RESOURCES;
  auto request = child_.MakeRequest(std::move(*payload), std::move(*event));
  if (!request) return EFI_OUT_OF_RESOURCES;
  (*request)->sequence = sequence;
  (*request)->stamp = stamp;
  PingRequest& sent = *request->Release();
  pending_.PushBack(sent);
  if (const EFI_STATUS status = child_.Transmit(sent); EFI_ERROR(status)) {
    pending_.Remove(sent);
    Free(sent);
    return status;
  }
  ++sent_;
  return EFI_SUCCESS;
}

// A request that could not be sent uses up its try, so that a failing interface cannot keep the run going.
void PingSession::CountLostTry() {
  ++sent_;
  if (rules_.counts_lost_as_received) {
    ++received_;
    ++lost_;
  }
  if (pending_.empty() && sent_ == parameters_.count) status_ = EFI_TIMEOUT;
}

void PingSession::OnPingTimer() {
  if (sent_ < parameters_.count) {
    if (EFI_ERROR(TransmitEcho())) {
      if (sent_ != 0) Print(rules_.send_failed, sent_ + 1);
      CountLostTry();
    }
  }
  for (PingRequest& request : pending_) {
    if (MillisecondsSince(request.stamp) <= kTimeout) continue;
    Print(rules_.timed_out, request.sequence);
    Retire(request);
    if (rules_.counts_lost_as_received) {
      ++received_;
      ++lost_;
    }
    if (pending_.empty() && sent_ == parameters_.count) status_ = EFI_TIMEOUT;
  }
}

void PingSession::OnReceived(const std::optional<EchoReply>& reply) {
  PingRequest* request = reply ? pending_.FindIf([&reply](const PingRequest& candidate) {
    return candidate.sequence == reply->sequence && candidate.stamp == reply->stamp;
  })
                               : nullptr;
  if (request != nullptr) {
    ++received_;
    Retire(*request);
    const uint64_t rtt = MillisecondsSince(reply->stamp);
    rtt_sum_ += rtt;
    rtt_minimum_ = std::min(rtt_minimum_, rtt);
    rtt_maximum_ = std::max(rtt_maximum_, rtt);
    Print(rules_.reply, reply->length, parameters_.target_text, reply->sequence, reply->hop_limit, rtt,
          rtt + tick_period_);
  }
  // Where only answers count, the last answer may come after the requests before it timed out.
  if (received_ >= parameters_.count || (pending_.empty() && sent_ == parameters_.count)) {
    status_ = EFI_SUCCESS;
    return;
  }
  if (const EFI_STATUS status = child_.Receive(); EFI_ERROR(status)) {
    Print(rules_.receive_failed, status);
    status_ = EFI_ABORTED;
  }
}

// A token that has not completed is taken back from the child before its memory goes.
void PingSession::Retire(PingRequest& request) {
  if (EFI_ERROR(request.TokenStatus())) child_.Cancel(request);
  pending_.Remove(request);
  Free(request);
}

uint64_t PingSession::MillisecondsSince(uint32_t stamp) const {
  const uint32_t now = Ticks();
  return now < stamp ? 0 : uint64_t{now - stamp} * tick_period_;
}

}  // namespace lumvo::shell::commands::network
