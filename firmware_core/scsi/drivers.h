// The SCSI bus over every logical channel of an extended SCSI pass-through, and the disk over its direct-access units.
#pragma once

#include "base/result/result.h"

namespace lumvo::firmware_core::scsi {

// A child with SCSI I/O for each logical unit that answers INQUIRY as connected.
Result<void> InstallScsiBusDriver(EFI_HANDLE image);

// Block I/O and Disk Info on each direct-access unit.
Result<void> InstallScsiDiskDriver(EFI_HANDLE image);

}  // namespace lumvo::firmware_core::scsi
