// The names of our two applications' files in the firmware volume.
#pragma once

#include "uefi/types.h"

inline constexpr EFI_GUID BootSetupAppFileGuid = "462CAA21-7614-4503-836E-8AB6F4662331"_guid;
inline constexpr EFI_GUID kShellFileGuid = "7C04A583-9E3E-4F1C-AD65-E05268D0B4D1"_guid;
