// Events, event groups and timers.
#pragma once

#include "uefi/boot_services.h"

namespace lumvo::firmware_core::dxe {

EFI_STATUS CreateEvent(uint32_t type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, void* context, EFI_EVENT* event);
EFI_STATUS CreateEventEx(uint32_t type, EFI_TPL tpl, EFI_EVENT_NOTIFY notify, void* context, const EFI_GUID* group,
                         EFI_EVENT* event);
EFI_STATUS CloseEvent(EFI_EVENT event);
EFI_STATUS SignalEvent(EFI_EVENT event);
EFI_STATUS CheckEvent(EFI_EVENT event);
EFI_STATUS WaitForEvent(size_t count, const EFI_EVENT* events, size_t* index);
EFI_STATUS SetTimer(EFI_EVENT event, EFI_TIMER_DELAY type, uint64_t trigger_time);

bool IsEvent(EFI_EVENT event);
void SignalGroup(const EFI_GUID& group);

// For the platform to call, with interrupts disabled.
void HandleTimerInterrupt();

}  // namespace lumvo::firmware_core::dxe
