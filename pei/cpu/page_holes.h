// Leaves the ranges that PageHoleHobs name unmapped, so that a stray access faults at once.
#pragma once

#include "base/result/result.h"

namespace lumvo::pei::cpu {

// When a hole is asked for, switches to new tables in permanent memory. The old ones stay if those cannot be built.
void PrepareTablesForPageHoles();
void MakePageHoles();

// EFI_INVALID_PARAMETER unless the range is whole pages; EFI_UNSUPPORTED above 4 GiB or where nothing was ever mapped.
// The caller flushes the translations.
Result<void> UnmapPageRange(uint64_t base, uint64_t size);

}  // namespace lumvo::pei::cpu
