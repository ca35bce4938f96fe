// Walks the store's table, and copies its regions.
#include "pei/s3/save_store.h"

#include <algorithm>

#include "base/memory/sizes.h"
#include "pei/lib/hobs.h"
#include "uefi/lumvo/fixed_areas.h"
#include "uefi/lumvo/platform_state.h"

namespace lumvo::pei::s3 {
namespace {

ResumeSaveStore& TheStore() { return *PointerAt<ResumeSaveStore>(kResumeSaveStoreArea.base); }

std::span<const ResumeSaveEntry> Entries() {
  const std::span table(TheStore().Entries);
  return {table.begin(), std::ranges::find_if(table, [](const ResumeSaveEntry& entry) { return entry.Length == 0; })};
}

Result<ResumeSaveEntry> FindEntry(const EFI_GUID& name) {
  for (const ResumeSaveEntry& entry : Entries()) {
    if (EFI_GUID{entry.Name} == name) return entry;
  }
  return EFI_NOT_FOUND;
}

bool MayGoHome(const ResumeSaveEntry& entry) { return (entry.Attributes & ResumeSaveEntry::kRestoreInPlace) != 0; }

Result<MutableBytes> RestoreInPlace(const ResumeSaveEntry& entry) {
  if (!MayGoHome(entry)) return EFI_WRITE_PROTECTED;
  const MutableBytes home = TRY(LowRamAt(entry.Home, entry.Length));
  if (entry.Copy != entry.Home) MemoryMove(home, TRY(LowRamAt(entry.Copy, entry.Length)));
  return home;
}

}  // namespace

Result<MutableBytes> LowRamAt(uint64_t address, uint64_t size) {
  const auto* state = FindGuidHob<PlatformStateHob>();
  const uint64_t end = state == nullptr ? 4 * kGiB : state->RamBelow4G;
  if (address == 0 || address >= end || size > end - address) return EFI_VOLUME_CORRUPTED;
  return MutableBytesAt(PointerAt(address), size);
}

void PrepareSaveStore() { TheStore().Signature = ResumeSaveStore::kSignature; }

Result<MutableBytes> RestoreSavedRegion(const EFI_GUID& name) { return RestoreInPlace(TRY(FindEntry(name))); }

Result<void> RestoreSavedRegion(const EFI_GUID& name, void* buffer, size_t& size) {
  const ResumeSaveEntry entry = TRY(FindEntry(name));
  return CopyToCaller(TRY(LowRamAt(entry.Copy, entry.Length)), size, buffer);
}

Result<void> RestoreRegionsInPlace() {
  for (const ResumeSaveEntry& entry : Entries()) {
    if (MayGoHome(entry)) TRY(RestoreInPlace(entry));
  }
  return {};
}

}  // namespace lumvo::pei::s3
