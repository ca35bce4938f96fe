// The variable services.
#pragma once

#include "firmware_core/runtime/flash.h"

namespace lumvo::firmware_core::runtime {

// The copy is runtime memory for the non-volatile store; when it is too small, the services allocate their own.
Result<void> OpenVariables(Flash& flash, MutableBytes store_copy);

EFI_STATUS GetVariable(const CHAR16* name, const EFI_GUID* vendor, uint32_t* attributes, size_t* size, void* data);
EFI_STATUS GetNextVariableName(size_t* name_size, CHAR16* name, EFI_GUID* vendor);
EFI_STATUS SetVariable(const CHAR16* name, const EFI_GUID* vendor, uint32_t attributes, size_t size, const void* data);
EFI_STATUS QueryVariableInfo(uint32_t attributes, uint64_t* maximum_storage, uint64_t* remaining_storage,
                             uint64_t* maximum_variable_size);

// What the other runtime services keep across resets, under a vendor of their own. A failed read changes nothing.
void ReadOwnVariable(const CHAR16* name, MutableBytes value);
Result<void> WriteOwnVariable(const CHAR16* name, Bytes value);

}  // namespace lumvo::firmware_core::runtime
