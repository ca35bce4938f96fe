// How volumes become known: the boot volume, those that modules announce, and those nested in files.
#pragma once

#include "pei/core/record.h"

namespace lumvo::pei::core {

// Makes the boot volume the first one, and listens for announcements from then on.
Result<void> StartWithBootVolume(PeiFoundationRecord& record, const EFI_SEC_PEI_HAND_OFF& hand_off);

// Announces the volumes in a file, and describes them to the DXE phase. Fails when not even the first can be used.
Result<void> ProcessVolumeImageFile(PeiFoundationRecord& record, VolumeRecord parent, EFI_PEI_FILE_HANDLE file);

}  // namespace lumvo::pei::core
