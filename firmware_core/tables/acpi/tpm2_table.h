// The TPM2 table as the platform's setting would have it. QEMU writes revision 4, which ends with the log area's
// length and address; revision 3 has no such fields.
#pragma once

#include "base/memory/bytes.h"

namespace lumvo::firmware_core::tables::acpi {

inline constexpr uint32_t kTpm2Signature = 0x324D5054;  // "TPM2"
inline constexpr size_t kTpm2Revision3Length = 64;

// Only a revision 4 table that has the fields is cut; any other table, or revision, stays as it is.
void ApplyTpm2Revision(MutableBytes table, uint8_t revision);

}  // namespace lumvo::firmware_core::tables::acpi
