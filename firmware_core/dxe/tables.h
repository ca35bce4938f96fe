// The system table and the tables that hang from it.
#pragma once

#include "firmware_core/runtime/registry.h"
#include "uefi/system_table.h"

namespace lumvo::firmware_core::dxe {

// Needs the memory map. The runtime services answer EFI_NOT_AVAILABLE_YET until their image has run.
Result<EFI_SYSTEM_TABLE*> MakeSystemTable();

EFI_STATUS InstallConfigurationTable(const EFI_GUID* guid, const void* table);
Result<void> InstallDxeServices();

runtime::Registry& RuntimeRegistry();

}  // namespace lumvo::firmware_core::dxe
