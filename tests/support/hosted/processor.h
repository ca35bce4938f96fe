// The processor of a hosted machine. Its time is make-believe: it jumps ahead whenever the firmware waits, and creeps
// while it works, so timers fire at the same points in every run and no test sleeps.
#pragma once

#include <exception>
#include <functional>
#include <semaphore>
#include <thread>

#include "tests/support/hosted/core_entry.h"
#include "tests/support/hosted/stand_in.h"

namespace lumvo::tests {

// Unwinds whatever the machine was running when it was reset or switched off.
struct MachineStopped {};

// A program runs on a thread of its own, but never at the same time as the test: each hands over to the other.
class Processor final : public dxe::Platform {
 public:
  using EntryResolver = std::function<EntryFunction(const void* entry, EFI_HANDLE image)>;

  explicit Processor(EntryResolver resolve) : resolve_(std::move(resolve)) {}
  ~Processor() { Abandon(); }

  void Attach(const CoreHooks& core) { core_ = core; }

  // Begins a program; it runs only within RunUntil.
  void Load(std::function<void()> program);
  bool HasProgram() const { return running_; }

  // Until the program ends, the condition holds, or that much time has passed.
  void RunUntil(const std::function<bool()>& condition, uint64_t limit);

  // Whether the program has done nothing on the serial line for a while, and so waits for a key.
  bool IsSettled() const;

  // Ends the program where it stands. The machine is of no use afterwards.
  void Abandon();

  // For devices: time spent working, time spent finding that there is no input, and a sign of life.
  void Work(uint64_t duration);
  void Poll();
  void NoteActivity() {
    last_activity_ = now_;
    waited_ = 0;
  }

  void EnableInterrupts() override;
  void DisableInterrupts() override { interrupts_enabled_ = false; }
  uint64_t Now() override { return now_; }
  void Stall(uint64_t duration) override;
  void WaitForInterrupt() override;
  void StopTimer() override { timer_running_ = false; }
  EFI_STATUS EnterImage(EFI_IMAGE_ENTRY_POINT entry, EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table,
                        dxe::ExitPoint*& exit_point) override;
  [[noreturn]] void LeaveImage(dxe::ExitPoint* exit_point, EFI_STATUS status) override;

 private:
  void Advance(uint64_t duration);
  void NoteWait(uint64_t duration);
  void PauseIfAsked(bool waiting);

  EntryResolver resolve_;
  CoreHooks core_;
  uint64_t now_ = 0;
  uint64_t next_tick_ = dxe::kTimerPeriod;
  uint64_t last_activity_ = 0;
  uint64_t waited_ = 0;
  bool interrupts_enabled_ = false;
  bool timer_running_ = true;

  std::thread thread_;
  std::binary_semaphore to_program_{0};
  std::binary_semaphore to_test_{0};
  bool running_ = false;
  bool in_program_ = false;
  bool waiting_ = false;
  bool abandoned_ = false;
  const std::function<bool()>* condition_ = nullptr;
  uint64_t deadline_ = 0;
  std::exception_ptr failure_;
};

}  // namespace lumvo::tests
