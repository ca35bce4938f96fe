// Handing the machine to an operating system, and the watchdog over a loader that never gets that far.
#pragma once

#include "uefi/types.h"

namespace lumvo::firmware_core::dxe {

EFI_STATUS ExitBootServices(EFI_HANDLE image, size_t map_key);
EFI_STATUS SetWatchdogTimer(size_t seconds, uint64_t code, size_t data_size, const CHAR16* data);

}  // namespace lumvo::firmware_core::dxe
