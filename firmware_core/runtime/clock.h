// The time services, over the real-time clock.
#pragma once

#include "uefi/runtime_services.h"

namespace lumvo::firmware_core::runtime {

EFI_STATUS GetTime(EFI_TIME* time, EFI_TIME_CAPABILITIES* capabilities);
EFI_STATUS SetTime(const EFI_TIME* time);

}  // namespace lumvo::firmware_core::runtime
