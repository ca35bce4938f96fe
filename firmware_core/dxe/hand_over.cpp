// Handing the machine to an operating system, and the watchdog.
#include "firmware_core/dxe/hand_over.h"

#include "base/image/image.h"
#include "base/services/table_crc.h"
#include "firmware_core/dxe/events.h"
#include "firmware_core/dxe/pages.h"
#include "firmware_core/dxe/platform.h"
#include "firmware_core/dxe/priority.h"
#include "firmware_core/dxe/tables.h"

namespace lumvo::firmware_core::dxe {
namespace {

constinit EFI_EVENT watchdog = nullptr;
constinit bool exit_announced = false;

void OnWatchdogExpired(EFI_EVENT /*event*/, void* /*context*/) {
  RuntimeServices().ResetSystem(EfiResetCold, EFI_TIMEOUT, 0, nullptr);
}

void ForgetBootTimePointers(EFI_SYSTEM_TABLE& table) {
  table.ConsoleInHandle = table.ConsoleOutHandle = table.StandardErrorHandle = nullptr;
  table.ConIn = nullptr;
  table.ConOut = table.StdErr = nullptr;
  table.BootServices = nullptr;
  UpdateTableCrc(table.Hdr);
}

}  // namespace

EFI_STATUS ExitBootServices(EFI_HANDLE /*image*/, size_t map_key) {
  if (!std::exchange(exit_announced, true)) SignalGroup(EFI_EVENT_GROUP_BEFORE_EXIT_BOOT_SERVICES);
  // Also when the key is stale: no timer's work may spoil the caller's second try.
  platform->StopTimer();
  if (map_key != MemoryMapKey()) return EFI_INVALID_PARAMETER;
  LeaveInterruptsDisabled();
  SignalGroup(EFI_EVENT_GROUP_EXIT_BOOT_SERVICES);
  RuntimeRegistry().boot_services_ended = true;
  ForgetBootTimePointers(SystemTable());
  return EFI_SUCCESS;
}

EFI_STATUS SetWatchdogTimer(size_t seconds, uint64_t /*code*/, size_t /*data_size*/, const CHAR16* /*data*/) {
  if (seconds == 0) {
    Ignore(CloseEvent(std::exchange(watchdog, nullptr)));
    return EFI_SUCCESS;
  }
  if (watchdog == nullptr) {
    TRY(CreateEvent(EVT_TIMER | EVT_NOTIFY_SIGNAL, TPL_NOTIFY, OnWatchdogExpired, nullptr, &watchdog));
  }
  return SetTimer(watchdog, TimerRelative, Seconds(std::min<uint64_t>(seconds, UINT64_MAX / Seconds(1))));
}

}  // namespace lumvo::firmware_core::dxe
