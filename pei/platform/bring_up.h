// Learns the virtual machine, gives the PEI core its memory, and describes the machine to the DXE phase.
#pragma once

#include "uefi/pi/pei_services.h"

namespace lumvo::pei::platform {

// Runs once, in temporary RAM. What it cannot live with stops the machine.
EFI_STATUS VmPlatformEntry();

}  // namespace lumvo::pei::platform
