// The interrupt table, the interrupt controllers and the timers of the DXE phase.
#include "firmware_core/image/machine_platform.h"

#include "base/machine/exceptions.h"
#include "base/machine/interrupts.h"
#include "base/machine/io.h"
#include "base/machine/local_apic.h"
#include "base/memory/bytes.h"
#include "firmware_core/dxe/events.h"

namespace lumvo::firmware_core::image {

// In switches.S.
extern "C" void TimerInterruptEntry();
extern "C" void SpuriousInterruptEntry();
extern "C" EFI_STATUS CallImage(EFI_IMAGE_ENTRY_POINT entry, EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table,
                                dxe::ExitPoint** exit_point);
extern "C" [[noreturn]] void ReturnFromImage(dxe::ExitPoint* exit_point, EFI_STATUS status);

namespace {

struct InterruptController {
  static constexpr uint8_t kInitialize = 0x11;
  static constexpr uint8_t kProcessorMode = 0x01;
  static constexpr uint8_t kEndOfInterrupt = 0x20;
  static constexpr uint8_t kLines = 8;

  void Initialize() const {
    WritePort8(command_port, kInitialize);
    for (const uint8_t word : {first_vector, cascade, kProcessorMode}) WritePort8(data_port, word);
    Allow(0);
  }
  void Allow(uint8_t lines) const { WritePort8(data_port, static_cast<uint8_t>(~lines)); }

  uint16_t command_port;
  uint16_t data_port;
  uint8_t first_vector;
  uint8_t cascade;
};

constexpr uint8_t kTimerLine = 0;
constexpr uint8_t kCascadeLine = 2;
constexpr uint8_t kSpuriousLine = 7;
constexpr InterruptController kPrimary{0x20, 0x21, kExceptionCount, Bit(kCascadeLine)};
constexpr InterruptController kSecondary{0xA0, 0xA1, kExceptionCount + InterruptController::kLines, kCascadeLine};

constexpr uint16_t kIntervalCounterPort = 0x40;
constexpr uint16_t kIntervalModePort = 0x43;
constexpr uint8_t kIntervalRepeating = 0x34;
constexpr uint8_t kIntervalOnce = 0x30;  // It then waits for a count, and so stands still.
constexpr uint64_t kIntervalTicksPerSecond = 1'193'182;

constexpr uint32_t kApicTimerRegister = 0x320;
constexpr uint32_t kApicInitialCountRegister = 0x380;
constexpr uint32_t kApicCurrentCountRegister = 0x390;
constexpr uint32_t kApicDivideRegister = 0x3E0;
constexpr uint32_t kApicTimerMaskedAndRepeating = 0x30000;
constexpr uint32_t kApicDivideBy128 = 0x0A;

// QEMU and KVM clock the APIC at 1 GHz, so the count turns over in nine minutes.
constexpr uint64_t kNanosecondsPerCount = 128;
constexpr uint64_t kNanosecondsPerUnit = 100;

constinit ExceptionHandlerData exception_handlers;
constinit std::array<InterruptGate, 256> interrupt_table{};

void InstallInterruptTable() {
  const auto set_gate = [](uint8_t line, void (*entry)()) {
    interrupt_table[kPrimary.first_vector + line] = InterruptGate::To(reinterpret_cast<uint64_t>(entry));
  };
  set_gate(kTimerLine, TimerInterruptEntry);
  set_gate(kSpuriousLine, SpuriousInterruptEntry);
  hardware::WriteIdtRegister({sizeof(interrupt_table) - 1, AddressOf(&interrupt_table)});
  Ignore(InstallExceptionHandlers(exception_handlers));
}

void StartIntervalTimer() {
  constexpr auto kCount = static_cast<uint16_t>(kIntervalTicksPerSecond * dxe::kTimerPeriod / Seconds(1));
  WritePort8(kIntervalModePort, kIntervalRepeating);
  for (const uint8_t byte : BytesOf(kCount)) WritePort8(kIntervalCounterPort, byte);
  kPrimary.Initialize();
  kSecondary.Initialize();
  kPrimary.Allow(Bit(kTimerLine));
}

}  // namespace

// Acknowledged first, so that timers go on while a notification runs.
extern "C" void OnTimerInterrupt() {
  WritePort8(kPrimary.command_port, InterruptController::kEndOfInterrupt);
  dxe::HandleTimerInterrupt();
}

void MachinePlatform::Start() {
  InstallInterruptTable();
  WriteApicRegister(kApicDivideRegister, kApicDivideBy128);
  WriteApicRegister(kApicTimerRegister, kApicTimerMaskedAndRepeating | kSecondary.first_vector);
  WriteApicRegister(kApicInitialCountRegister, last_count_ = UINT32_MAX);
  StartIntervalTimer();
  ticking_ = true;
}

void MachinePlatform::EnableInterrupts() { hardware::SetInterruptsEnabled(true); }
void MachinePlatform::DisableInterrupts() { hardware::SetInterruptsEnabled(false); }

uint64_t MachinePlatform::Now() {
  const MaskedInterrupts masked;
  const uint32_t count = ReadApicRegister(kApicCurrentCountRegister);
  counted_ += std::exchange(last_count_, count) - count;
  return counted_ * kNanosecondsPerCount / kNanosecondsPerUnit;
}

// Halts while a whole tick still fits.
void MachinePlatform::Stall(uint64_t duration) {
  const uint64_t start = Now();
  for (uint64_t passed = 0; passed <= duration; passed = Now() - start) {
    if (duration - passed > dxe::kTimerPeriod) {
      WaitForInterrupt();
    } else {
      hardware::Pause();
    }
  }
}

void MachinePlatform::WaitForInterrupt() {
  if (ticking_ && hardware::InterruptsEnabled()) {
    hardware::WaitForInterrupt();
  } else {
    hardware::Pause();
  }
}

void MachinePlatform::StopTimer() {
  ticking_ = false;
  kPrimary.Allow(0);
  WritePort8(kIntervalModePort, kIntervalOnce);
}

EFI_STATUS MachinePlatform::EnterImage(EFI_IMAGE_ENTRY_POINT entry, EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table,
                                       dxe::ExitPoint*& exit_point) {
  return CallImage(entry, image, system_table, &exit_point);
}

void MachinePlatform::LeaveImage(dxe::ExitPoint* exit_point, EFI_STATUS status) { ReturnFromImage(exit_point, status); }

}  // namespace lumvo::firmware_core::image
