// The regions of memory that the last boot saved for this resume. The operating system could write to all of it since,
// so no address in it is used unchecked.
#pragma once

#include "base/memory/bytes.h"
#include "uefi/lumvo/resume.h"

namespace lumvo::pei::s3 {

// EFI_VOLUME_CORRUPTED unless the range is not at 0 and lies in the RAM below 4 GiB.
Result<MutableBytes> LowRamAt(uint64_t address, uint64_t size);

// A record, of a packed type, that lies there.
template <class Record>
Result<Record*> RecordInLowRam(uint64_t address) {
  static_assert(alignof(Record) == 1);
  return reinterpret_cast<Record*>(TRY(LowRamAt(address, sizeof(Record))).data());
}

// Marks the store as one, and keeps what it holds.
void PrepareSaveStore();

// Each gives EFI_NOT_FOUND for a name that the store lacks, and fails as LowRamAt does.

// To its home, which is the result. EFI_WRITE_PROTECTED when the region does not allow that.
Result<MutableBytes> RestoreSavedRegion(const EFI_GUID& name);
// To a buffer, by the size-query convention.
Result<void> RestoreSavedRegion(const EFI_GUID& name, void* buffer, size_t& size);

// All regions that allow it, in order.
Result<void> RestoreRegionsInPlace();

}  // namespace lumvo::pei::s3
