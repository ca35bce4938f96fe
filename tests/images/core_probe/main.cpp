// A driver that tries the machine half of the core: each letter that arrives on COM1 asks for one thing.
#include <array>

#include "base/device_path/handles.h"
#include "base/machine/io.h"
#include "base/services/event.h"
#include "base/services/protocol.h"
#include "base/services/task_priority.h"
#include "base/services/variable.h"
#include "tests/images/early_boot/report.h"
#include "uefi/lumvo/deferred_call.h"
#include "uefi/protocol/loaded_image.h"
#include "uefi/protocol/rng.h"

namespace lumvo::tests {
namespace {

constexpr uint16_t kDataPort = 0x3F8;
constexpr uint16_t kLineStatusPort = 0x3FD;
constexpr uint8_t kReceived = 0x01;
constexpr EFI_GUID kVendor = "6E0C3A5D-1B7F-4C92-A8D4-50F9E2B7C316"_guid;

Result<char> AwaitLetter() {
  const Event tick = TRY(Event::CreateTimer(TimerPeriodic, Milliseconds(20)));
  while ((ReadPort8(kLineStatusPort) & kReceived) == 0) TRY(WaitForAny({tick.Get()}));
  return static_cast<char>(ReadPort8(kDataPort));
}

// A timer must reach code that never calls a service, and a stall must be no shorter than the timer says.
Result<void> TryTimers() {
  static constinit volatile bool fired = false;
  const Event timer =
      TRY(Event::CreateTimer(TimerRelative, Milliseconds(30), TPL_CALLBACK, Notify::Of<[] { fired = true; }>()));
  while (!fired) continue;
  const Event second = TRY(Event::CreateTimer(TimerRelative, Seconds(1)));
  TRY(BootServices().Stall(1'000'000));
  return WaitForAny({second.Get()}).Status();
}

// Each call changes far more than the store holds, and counts itself.
Result<void> TryVariables() {
  const uint32_t count = ReadVariable<uint32_t>(u"Count", kVendor).value_or(0) + 1;
  Buffer filler = TRY(Buffer::OfSize(9000));
  for (uint8_t round = 0; round < 8; ++round) {
    MemoryFill(filler, round);
    TRY(WriteVariable(u"Filler", kVendor, kPersistentVariable, filler));
  }
  TRY(WriteVariable(u"Count", kVendor, kPersistentVariable, BytesOf(count)));
  Report("count %d\n", count);
  return {};
}

Result<void> TryClock() {
  EFI_TIME time{.Year = 2104, .Month = 2, .Day = 29, .Hour = 13, .Minute = 14};
  TRY(RuntimeServices().SetTime(&time));
  time = {};
  TRY(RuntimeServices().GetTime(&time, nullptr));
  Report("%d-%d-%d %dh\n", time.Year, time.Month, time.Day, time.Hour);
  return {};
}

// A call queued for TPL_CALLBACK runs at that priority when a driver dispatches, and only once.
Result<void> TryDeferredCalls() {
  static constinit EFI_TPL ran_at = 0;
  auto* calls = TRY(LocateProtocol<DeferredCallProtocol>());
  TRY(calls->Queue(calls, TPL_CALLBACK, [](void*) { ran_at = CurrentTpl(); }, nullptr));
  TRY(calls->Dispatch(calls));
  if (ran_at != TPL_CALLBACK || calls->Dispatch(calls) != EFI_NOT_FOUND) return EFI_DEVICE_ERROR;
  return {};
}

// RDRAND itself, where the processor has it.
Result<void> TryRandomNumbers() {
  auto* rng = TRY(LocateProtocol<EFI_RNG_PROTOCOL>());
  std::array<uint64_t, 2> numbers{};
  TRY(rng->GetRNG(rng, nullptr, sizeof(numbers), MutableBytesOf(numbers).data()));
  if (numbers[0] == numbers[1]) return EFI_DEVICE_ERROR;
  return {};
}

// Starts a second copy of this image, which leaves through Exit.
EFI_STATUS TryExit() {
  const void* path = TRY(ProtocolOn(ImageHandle(), EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL_GUID));
  EFI_HANDLE copy = nullptr;
  TRY(BootServices().LoadImage(false, ImageHandle(), static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(path), nullptr, 0,
                               &copy));
  TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(copy))->LoadOptionsSize = 1;
  return BootServices().StartImage(copy, nullptr, nullptr);
}

EFI_STATUS Obey(char letter) {
  switch (letter) {
    case 't': return TryTimers().Status();
    case 'v': return TryVariables().Status();
    case 'c': return TryClock().Status();
    case 'x': return TryExit();
    case 'd': return TryDeferredCalls().Status();
    case 'g': return TryRandomNumbers().Status();
    case 'w': return BootServices().SetWatchdogTimer(1, 0, 0, nullptr);
    case 'u': __builtin_trap();
    default: RuntimeServices().ResetSystem(letter == 'r' ? EfiResetWarm : EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  }
  return EFI_DEVICE_ERROR;
}

}  // namespace
}  // namespace lumvo::tests

EFI_STATUS lumvo::Main() {
  using namespace tests;
  if (TRY(ProtocolOn<EFI_LOADED_IMAGE_PROTOCOL>(ImageHandle()))->LoadOptionsSize != 0) {
    Ignore(BootServices().Exit(ImageHandle(), EFI_NO_MEDIA, 0, nullptr));
    return EFI_DEVICE_ERROR;
  }
  Report("probe ready\n");
  for (;;) {
    const char letter = TRY(AwaitLetter());
    Report("%c: %r\n", letter, Obey(letter));
  }
}
