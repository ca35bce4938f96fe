// The entries of the PEI core. It passes through PeiFoundationMain three times: in temporary RAM; on the new stack,
// only to correct its pointers and load itself into permanent memory; and as that copy, which finishes the phase.
#pragma once

#include "pei/core/record.h"

namespace lumvo::pei::core {

// The image's entry point. The list holds the reset code's PPIs and notifies, and may be null.
extern "C" [[noreturn]] void PeiFoundationEntry(const EFI_SEC_PEI_HAND_OFF* hand_off,
                                                const EFI_PEI_PPI_DESCRIPTOR* list);

[[noreturn]] void PeiFoundationMain(const EFI_SEC_PEI_HAND_OFF* hand_off, const EFI_PEI_PPI_DESCRIPTOR* list,
                                    PeiFoundationRecord* old_record);

// What runs first on the new stack.
[[noreturn]] void ReenterPeiFoundation(void* hand_off, void* old_record);

}  // namespace lumvo::pei::core
