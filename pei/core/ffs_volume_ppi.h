// The core's own firmware-volume PPIs, for the second and the third firmware file system.
#pragma once

#include "pei/core/record.h"

namespace lumvo::pei::core {

// The type to search for to get modules, combined modules and nested volumes.
inline constexpr EFI_FV_FILETYPE AnyDispatchableFileType = 0xFF;

void InstallFfsVolumePpis(PeiFoundationRecord& record);

// Puts this image's instances in the place of those of the image that ran before.
void ReplaceFfsVolumePpis(PeiFoundationRecord& record);

}  // namespace lumvo::pei::core
