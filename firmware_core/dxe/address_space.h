// The address space, as the PEI phase has described it in hand-off blocks.
#pragma once

#include "uefi/pi/dxe_services.h"

namespace lumvo::firmware_core::dxe {

// Builds the memory map. The list stays where it is.
void AdoptAddressSpace(void* hob_list);

EFI_STATUS GetMemorySpaceDescriptor(EFI_PHYSICAL_ADDRESS address, EFI_GCD_MEMORY_SPACE_DESCRIPTOR* descriptor);

}  // namespace lumvo::firmware_core::dxe
