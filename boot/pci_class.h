// Finds PCI functions by what they are.
#pragma once

#include "base/containers/vector.h"
#include "uefi/industry/pci.h"

namespace lumvo::boot {

Result<Vector<EFI_HANDLE>> PciFunctionsOfClass(uint8_t base_class, uint8_t subclass);

}  // namespace lumvo::boot
