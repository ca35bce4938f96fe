// Multiprocessor services that show one processor: the PEI phase never starts the others.
#pragma once

#include "uefi/types.h"

namespace lumvo::pei::cpu {

// Installs MpServicesExtendedPpi and EFI_PEI_MP_SERVICES_PPI.
EFI_STATUS InstallMpServices();

}  // namespace lumvo::pei::cpu
