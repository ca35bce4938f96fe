// The PEI services table.
#pragma once

#include "uefi/pi/pei_services.h"

namespace lumvo::pei::core {

// Each copy of the core takes its table from here, so that the members lead to its own code. The CPU I/O and PCI
// configuration PPIs are placeholders, until a module puts real ones into the table.
const EFI_PEI_SERVICES& ServicesTemplate();

}  // namespace lumvo::pei::core
