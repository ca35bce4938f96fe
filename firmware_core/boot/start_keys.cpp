// Listens for the setup keys and the hot keys while the machine starts, and waits out the time-out for one of them.
#include "firmware_core/boot/start_keys.h"

#include "base/print/console.h"
#include "base/services/event.h"
#include "base/services/keys.h"
#include "base/services/protocol.h"
#include "firmware_core/boot/hot_key.h"

namespace lumvo::firmware_core::boot {
namespace {

constexpr uint16_t kWaitForUser = UINT16_MAX;
constexpr EFI_INPUT_KEY kSetupKeys[] = {{SCAN_F2, CHAR_NULL}, {SCAN_ESC, CHAR_NULL}};

// A key notification has no context of its own.
constinit struct Watch {
  bool HasRequest() const { return request.setup || request.boot_option; }

  EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL* console = nullptr;
  Vector<EFI_INPUT_KEY> keys;
  Vector<void*> registrations;
  Vector<HotKey> hot_keys;
  StartRequest request;
} watch;

EFI_STATUS OnWatchedKey(EFI_KEY_DATA* stroke) {
  if (watch.HasRequest()) return EFI_SUCCESS;
  watch.request.setup = std::find(std::begin(kSetupKeys), std::end(kSetupKeys), stroke->Key) != std::end(kSetupKeys);
  for (HotKey& hot_key : watch.hot_keys) {
    if (hot_key.Hear(*stroke) && !watch.HasRequest()) watch.request.boot_option = hot_key.BootOption();
  }
  return EFI_SUCCESS;
}

// In any shift state.
Result<void> WatchKeys(std::span<const EFI_INPUT_KEY> keys) {
  for (const EFI_INPUT_KEY key : keys) {
    if (watch.keys.Contains(key)) continue;
    TRY(watch.keys.Append(key));
    TRY(watch.registrations.Append(nullptr));
    const EFI_KEY_DATA stroke{.Key = key};
    TRY(watch.console->RegisterKeyNotify(watch.console, &stroke, OnWatchedKey, &watch.registrations.back()));
  }
  return {};
}

Result<void> StartWatching() {
  watch.console = TRY(ProtocolOn<EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL>(SystemTable().ConsoleInHandle));
  TRY(WatchKeys(kSetupKeys));
  watch.hot_keys = TRY(HotKey::ReadAll());
  for (const HotKey& hot_key : watch.hot_keys) {
    const auto keys = TRY(hot_key.KeysToWatch());
    TRY(WatchKeys(keys));
  }
  return {};
}

StartRequest StopWatching() {
  for (void* registration : watch.registrations)
    Ignore(watch.console->UnregisterKeyNotify(watch.console, registration));
  return std::exchange(watch, {}).request;
}

Result<void> AwaitRequest(uint16_t seconds) {
  PrintToConsole(u"Press F2 or Esc for setup, or Enter to boot now.\n");
  const Event time_over =
      TRY(Event::CreateTimer(seconds == kWaitForUser ? TimerCancel : TimerRelative, Seconds(seconds)));
  while (!watch.HasRequest()) {
    const auto key = AwaitKeyOr(time_over.Get());
    if (!key || key->UnicodeChar == CHAR_CARRIAGE_RETURN) break;
  }
  return {};
}

}  // namespace

void WatchStartKeys() { Ignore(StartWatching()); }

StartRequest TakeStartRequest(uint16_t timeout_seconds) {
  // Makes the devices look for keys now, not at their next tick.
  Ignore(BootServices().CheckEvent(SystemTable().ConIn->WaitForKey));
  if (timeout_seconds > 0 && !watch.HasRequest()) Ignore(AwaitRequest(timeout_seconds));
  // A key that is held down has been repeated, and that is not meant for what it starts.
  while (watch.HasRequest() && ReadKey()) continue;
  return StopWatching();
}

}  // namespace lumvo::firmware_core::boot
