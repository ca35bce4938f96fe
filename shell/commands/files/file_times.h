// Shows a file's times in the local time zone.
#pragma once

#include "uefi/types.h"

namespace lumvo::shell::commands::files {

// Leaves the time as it is when either zone is unspecified or its month is none. Its zone field always stays.
void AdjustTimeByZone(EFI_TIME& time, int16_t local_zone);

}  // namespace lumvo::shell::commands::files
