// New identity-mapped tables, and single pages taken out of them.
#include "pei/cpu/page_holes.h"

#include <algorithm>

#include "base/machine/processor.h"
#include "pei/lib/encryption.h"
#include "pei/lib/hobs.h"
#include "pei/lib/pcd.h"
#include "uefi/lumvo/platform_state.h"

namespace lumvo::pei::cpu {
namespace {

Result<void> SwitchToNewTables() {
  const PageTables tables = TRY(PageTables::Create(ReadEncryptionMaskPcd(), AllocateTablePage));
  TRY(tables.MapIdentity(0, std::min(Bit(ProcessorAddressBits()), tables.Reach()), LargestPageLevel()));
  TRY(KeepPagesShared(tables));
  WriteCr3(tables.Root());
  WriteCr4(ReadCr4() | kCr4PhysicalAddressExtension);
  WriteCr0(ReadCr0() | kCr0Paging);
  return {};
}

}  // namespace

void PrepareTablesForPageHoles() {
  if (HasPhysicalAddressExtension() && FindGuidHob(PageHoleHob::kGuid) != nullptr) Ignore(SwitchToNewTables());
}

Result<void> UnmapPageRange(uint64_t base, uint64_t size) {
  if (size == 0 || !IsAligned(base | size, EFI_PAGE_SIZE)) return EFI_INVALID_PARAMETER;
  if (base >= 4 * kGiB || size > 4 * kGiB - base) return EFI_UNSUPPORTED;
  const PageTables tables = PageTables::Active(ReadEncryptionMaskPcd(), AllocateTablePage);
  for (uint64_t page = base; page < base + size; page += EFI_PAGE_SIZE) {
    const PageMapping mapping = tables.Walk(page);
    if (mapping.entry == 0) return EFI_UNSUPPORTED;
    if (mapping.IsPresent()) TRY(tables.Change(page, EFI_PAGE_SIZE, {.clear = kPagePresent}));
  }
  return {};
}

void MakePageHoles() {
  for (auto& hob : Hobs<EFI_HOB_GUID_TYPE>(CallGetHobList())) {
    if (hob.Name != PageHoleHob::kGuid || HobData(hob).size() < sizeof(PageHoleHob)) continue;
    const auto hole = Load<PageHoleHob>(HobData(hob));
    Ignore(UnmapPageRange(hole.Base, hole.Size));
  }
  FlushTranslations();
}

}  // namespace lumvo::pei::cpu
