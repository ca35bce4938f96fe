// Edits tables that the reset code may have made read-only, and gives the new ones the same protection.
#include "pei/lib/encryption.h"

#include "base/machine/guest.h"
#include "base/machine/processor.h"
#include "pei/lib/pcd.h"
#include "uefi/industry/tpm.h"

namespace lumvo::pei::inline lib {
namespace {

// The first page of a 2 MiB block of table pages. Such a block can be made read-only without a table of its own.
struct PageTablePool {
  static constexpr uint64_t kSize = BytesMappedAt(kLevel2MiB);

  PageTablePool* next;  // The blocks form a ring.
  uint64_t offset;
  uint64_t free_pages;
};

constinit PageTablePool* current_pool = nullptr;

// Allocates twice the size, and gives back what lies around the aligned block.
bool AddPoolBlock() {
  const uint64_t start = CallAllocatePages(EfiBootServicesData, PagesFor(2 * PageTablePool::kSize));
  if (start == 0) return false;
  const uint64_t block = AlignUp(start, PageTablePool::kSize);
  if (block != start) Ignore(CallFreePages(start, PagesFor(block - start)));
  Ignore(CallFreePages(block + PageTablePool::kSize, PagesFor(start + PageTablePool::kSize - block)));

  auto* pool = PointerAt<PageTablePool>(block);
  *pool = {pool, EFI_PAGE_SIZE, PagesFor(PageTablePool::kSize) - 1};
  if (current_pool != nullptr) std::swap(pool->next, current_pool->next);
  current_pool = pool;
  return true;
}

uint64_t TakePageTablePage() {
  if ((current_pool == nullptr || current_pool->free_pages == 0) && !AddPoolBlock()) return 0;
  --current_pool->free_pages;
  return AddressOf(current_pool) + std::exchange(current_pool->offset, current_pool->offset + EFI_PAGE_SIZE);
}

// Goes from the oldest block to the newest, which may change on the way.
Result<void> ProtectPool(const PageTables& tables) {
  for (PageTablePool* pool = current_pool; pool != nullptr;) {
    pool = pool->next;
    TRY(tables.Change(AddressOf(pool), PageTablePool::kSize, {.clear = kPageWritable}));
    if (pool == current_pool) break;
  }
  return {};
}

Result<void> ApplyEncryptionBit(uint64_t base, uint64_t size, PageState state) {
  const uint64_t mask = EncryptionMask();
  const PageTables tables = PageTables::Active(mask, TakePageTablePage);
  const uint64_t cr0 = ReadCr0();
  const bool write_protected = (cr0 & kCr0WriteProtect) != 0;
  if (write_protected) WriteCr0(cr0 & ~kCr0WriteProtect);
  Result<void> outcome = tables.Change(base, size, {.set = state == PageState::kPrivate ? mask : 0, .clear = mask});
  if (outcome && write_protected) outcome = ProtectPool(tables);
  FlushTranslations();
  if (write_protected) WriteCr0(cr0);
  return outcome;
}

}  // namespace

Result<void> SetPageEncryption(uint64_t address, PageState state) {
  if (EncryptionMask() == 0) return EFI_ACCESS_DENIED;
  const bool snp = IsSevSnpGuest();
  FlushCacheRange(address, EFI_PAGE_SIZE);
  if (snp && state == PageState::kShared) ChangePageState(address, 1, state, LargePages::kNever);
  TRY(ApplyEncryptionBit(address, EFI_PAGE_SIZE, state));
  if (snp && state == PageState::kPrivate) ChangePageState(address, 1, state, LargePages::kNever);
  return {};
}

Result<void> ShareMmioRange(uint64_t base, uint64_t size) {
  if (EncryptionMask() == 0) return EFI_ACCESS_DENIED;
  return ApplyEncryptionBit(base, size, PageState::kShared);
}

Result<void> KeepPagesShared(const PageTables& tables) {
  const uint64_t mask = ReadEncryptionMaskPcd();
  if (mask == 0) return {};
  const uint64_t base = LoadPcd(kPcdGhcbBase);
  for (uint64_t offset = 0, size = LoadPcd(kPcdGhcbSize); offset < size; offset += 2 * EFI_PAGE_SIZE) {
    TRY(tables.Change(base + offset, EFI_PAGE_SIZE, {.clear = mask}));
  }
  const PageMapping tpm = PageTables::Active(mask, AllocateTablePage).Walk(kTpmBase);
  if (!tpm.IsPresent() || (tpm.entry & mask) != 0) return {};
  return tables.Change(kTpmBase, kTpmRangeSize, {.clear = mask});
}

}  // namespace lumvo::pei::inline lib
