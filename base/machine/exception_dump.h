// The report of an exception on the first serial port.
#pragma once

#include "uefi/system_context.h"

namespace lumvo::inline base {

// The exception, the registers, and the image in which it happened.
void DumpCpuContext(uint8_t vector, const EFI_SYSTEM_CONTEXT_X64& context);

}  // namespace lumvo::inline base
