// Time, interrupts and the hand-over between a test and the program that it drives.
#include "tests/support/hosted/processor.h"

#include <stdexcept>
#include <utility>

namespace lumvo::firmware_core::dxe {

struct ExitPoint {};

}  // namespace lumvo::firmware_core::dxe

namespace lumvo::tests {
namespace {

// Long enough for the terminal to take a lone Esc for a key.
constexpr uint64_t kQuietWhileWaiting = Milliseconds(400);
constexpr uint64_t kQuietWhileSpinning = Seconds(2);

// A stall up to this long is taken for a pause between two looks at the keyboard.
constexpr uint64_t kPollingStall = Milliseconds(100);
constexpr uint64_t kPollDuration = Microseconds(100);

// How long a call straight from the test may wait for what never comes.
constexpr uint64_t kPatience = Seconds(600);

struct ImageLeft {
  dxe::ExitPoint* exit_point;
  EFI_STATUS status;
};

}  // namespace

void Processor::Load(std::function<void()> program) {
  if (running_) throw std::logic_error("the machine is still running a program");
  if (thread_.joinable()) thread_.join();
  running_ = true;
  NoteActivity();
  thread_ = std::thread([this, program = std::move(program)] {
    to_program_.acquire();
    try {
      if (!abandoned_) program();
    } catch (const MachineStopped&) {  // NOLINT(bugprone-empty-catch): that is how a program is stopped.
    } catch (...) {
      failure_ = std::current_exception();
    }
    running_ = false;
    to_test_.release();
  });
}

void Processor::RunUntil(const std::function<bool()>& condition, uint64_t limit) {
  if (!running_) return;
  condition_ = &condition;
  deadline_ = now_ + limit;
  in_program_ = true;
  to_program_.release();
  to_test_.acquire();
  in_program_ = false;
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

bool Processor::IsSettled() const {
  return now_ >= last_activity_ + (waiting_ ? kQuietWhileWaiting : kQuietWhileSpinning);
}

void Processor::Abandon() {
  abandoned_ = true;
  if (running_) to_program_.release();
  if (thread_.joinable()) thread_.join();
}

void Processor::Work(uint64_t duration) {
  Advance(duration);
  PauseIfAsked(false);
}

void Processor::Poll() {
  NoteWait(kPollDuration);
  Advance(kPollDuration);
}

void Processor::EnableInterrupts() {
  interrupts_enabled_ = true;
  Work(Microseconds(1));
}

void Processor::Stall(uint64_t duration) {
  const bool polling = duration <= kPollingStall;
  while (duration > 0) {
    const uint64_t step = std::min(duration, dxe::kTimerPeriod);
    duration -= step;
    Advance(step);
    if (!polling) last_activity_ = now_;
    PauseIfAsked(polling);
  }
}

void Processor::WaitForInterrupt() {
  const uint64_t duration = next_tick_ - std::min(now_, next_tick_);
  NoteWait(dxe::kTimerPeriod);
  PauseIfAsked(true);
  Advance(duration);
}

EFI_STATUS Processor::EnterImage(EFI_IMAGE_ENTRY_POINT entry, EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table,
                                 dxe::ExitPoint*& exit_point) {
  dxe::ExitPoint here;
  exit_point = &here;
  try {
    return resolve_(reinterpret_cast<const void*>(entry), image)(image, system_table);
  } catch (const ImageLeft& left) {
    if (left.exit_point != &here) throw;
    return left.status;
  }
}

// Firmware code is built without clean-ups for exceptions, so this passes its frames by just as the real jump does.
void Processor::LeaveImage(dxe::ExitPoint* exit_point, EFI_STATUS status) { throw ImageLeft{exit_point, status}; }

void Processor::Advance(uint64_t duration) {
  now_ += duration;
  if (now_ < next_tick_ || !interrupts_enabled_ || abandoned_) return;
  next_tick_ = now_ - now_ % dxe::kTimerPeriod + dxe::kTimerPeriod;
  if (!timer_running_) return;
  interrupts_enabled_ = false;
  core_.handle_timer_interrupt();
  interrupts_enabled_ = true;
}

void Processor::NoteWait(uint64_t duration) {
  if (in_program_ || (waited_ += duration) < kPatience) return;
  waited_ = 0;
  throw std::runtime_error("the firmware waits for a key or an event that never comes");
}

// The test may call the services while the program is paused, so that is done only at TPL_APPLICATION, unless the
// program does not come down to it.
void Processor::PauseIfAsked(bool waiting) {
  waiting_ = waiting;
  if (!in_program_ || abandoned_) return;
  const bool asked = now_ >= deadline_ || (*condition_)();
  if (!asked || (core_.current_tpl() != TPL_APPLICATION && now_ < deadline_ + Seconds(1))) return;
  to_test_.release();
  to_program_.acquire();
  if (abandoned_) throw MachineStopped();
}

}  // namespace lumvo::tests
