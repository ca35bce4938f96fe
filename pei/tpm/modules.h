// The three PEI modules that prepare the TPM, in the order in which they run.
#pragma once

#include "base/result/result.h"
#include "base/tpm/transport.h"
#include "uefi/pi/pei_services.h"

namespace lumvo::pei::tpm {

// Shares the registers with the host of an SEV-ES guest. EFI_ABORTED says only that the module need not stay.
EFI_STATUS TpmMmioMapEntry();

// Finds out whether there is a TPM, with which interface and of which generation, and takes locality 0.
EFI_STATUS TpmProbeEntry();

// On resume, protects the platform hierarchy at the end of the phase: nothing of the DXE phase runs to do that.
EFI_STATUS TpmHierarchyLockEntry();

// With the interface that the configuration database names.
Result<lumvo::tpm::Transport> OpenTransport();

}  // namespace lumvo::pei::tpm
