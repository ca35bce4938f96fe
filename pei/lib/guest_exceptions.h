// The host cannot see a confidential guest's registers, so an instruction that it must carry out raises an exception in
// the guest, whose handler asks for just what is needed. Both are ExternalExceptionHandlers.
#pragma once

#include "uefi/system_context.h"

namespace lumvo::pei::inline lib {

// #VC, in an SEV-ES or SEV-SNP guest. What cannot be emulated becomes the exception that the host names, or #GP.
bool HandleVmmCommunication(uint8_t& vector, EFI_SYSTEM_CONTEXT_X64& context);

// #VE, in a TDX guest. What cannot be emulated halts the processor.
bool HandleVirtualizationException(uint8_t& vector, EFI_SYSTEM_CONTEXT_X64& context);

}  // namespace lumvo::pei::inline lib
