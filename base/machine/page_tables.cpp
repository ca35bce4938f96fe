// The one walk, split and fill that every user of page tables shares.
#include "base/machine/page_tables.h"

#include <algorithm>

#include "base/machine/processor.h"

namespace lumvo::inline base {
namespace {

constexpr size_t kEntriesPerTable = Bit(kPageTableIndexBits);
constexpr uint64_t kAddressMask = 0x000FFFFFFFFFF000;
constexpr uint64_t kInheritedBits =
    kPagePresent | kPageWritable | kPageUser | kPageAccessed | kPageDirty | kPageNoExecute;

std::span<uint64_t, kEntriesPerTable> TableAt(uint64_t address) {
  return std::span<uint64_t, kEntriesPerTable>(PointerAt<uint64_t>(address), kEntriesPerTable);
}

size_t IndexOf(uint64_t address, PagingLevel level) { return address / BytesMappedAt(level) % kEntriesPerTable; }
PagingLevel Below(PagingLevel level) { return static_cast<PagingLevel>(level - 1); }
uint64_t SizeBit(PagingLevel level) { return level == kLevel4KiB ? 0 : kPageLarge; }

// Fills entries with pages that follow one another.
void FillPages(std::span<uint64_t> entries, uint64_t first_entry, PagingLevel level) {
#pragma unroll 8
  for (uint64_t& entry : entries) entry = std::exchange(first_entry, first_entry + BytesMappedAt(level));
}

PagingLevel CurrentTopLevel() { return IsLongModeActive() ? kLevel512GiB : kLevel1GiB; }

}  // namespace

PagingLevel LargestPageLevel() { return IsLongModeActive() && HasGigabytePages() ? kLevel1GiB : kLevel2MiB; }

void FlushTranslations() { WriteCr3(ReadCr3()); }

PageTables::PageTables(uint64_t root, uint64_t encryption_mask, TablePageSource source, PagingLevel top)
    : encryption_mask_(encryption_mask & kAddressMask), root_(TableAddress(root)), source_(source), top_(top) {}

PageTables PageTables::Active(uint64_t encryption_mask, TablePageSource source) {
  return {ReadCr3(), encryption_mask, source, CurrentTopLevel()};
}

Result<PageTables> PageTables::Create(uint64_t encryption_mask, TablePageSource source) {
  const uint64_t root = source();
  if (root == 0) return EFI_OUT_OF_RESOURCES;
  MemoryZero(MutableBytesOf(TableAt(root)));
  return PageTables(root, encryption_mask, source, CurrentTopLevel());
}

uint64_t PageTables::Reach() const { return top_ == kLevel512GiB ? Bit(kMostMappedAddressBits) : 4 * kGiB; }

uint64_t PageTables::TableAddress(uint64_t entry) const { return entry & kAddressMask & ~encryption_mask_; }

// With three levels, the top entries have no permission bits.
uint64_t PageTables::LinkTo(uint64_t table, PagingLevel level) const {
  const bool has_permissions = top_ == kLevel512GiB || level != top_;
  return table | encryption_mask_ | kPagePresent | (has_permissions ? kPageWritable : 0);
}

Result<uint64_t> PageTables::TakeTable() const {
  const uint64_t table = source_();
  if (table == 0) return EFI_OUT_OF_RESOURCES;
  return table;
}

PageMapping PageTables::Walk(uint64_t address) const {
  uint64_t table = root_;
  for (PagingLevel level = top_;; level = Below(level)) {
    const PageMapping mapping{TableAt(table)[IndexOf(address, level)], level};
    if (!mapping.IsPresent() || level == kLevel4KiB || (mapping.entry & kPageLarge) != 0) return mapping;
    table = TableAddress(mapping.entry);
  }
}

Result<void> PageTables::MapIdentity(uint64_t base, uint64_t size, PagingLevel page_level) const {
  if (base > Reach() || size > Reach() - base) return EFI_UNSUPPORTED;
  const uint64_t page_size = BytesMappedAt(page_level);
  const uint64_t page_bits = encryption_mask_ | kPagePresent | kPageWritable | SizeBit(page_level);
  const uint64_t end = AlignUp(base + size, page_size);
  for (uint64_t address = AlignDown(base, page_size); address < end;) {
    const PageMapping mapping = Walk(address);
    if (mapping.IsPresent() || mapping.level <= page_level) {
      if (!mapping.IsPresent() && mapping.level == page_level) mapping.entry = address | page_bits;
      address = AlignDown(address, BytesMappedAt(mapping.level)) + BytesMappedAt(mapping.level);
      continue;
    }
    const uint64_t table = TRY(TakeTable());
    // A new table of pages is filled at once: a wide address space has half a million of them.
    const size_t first = IndexOf(address, page_level);
    const size_t count =
        Below(mapping.level) == page_level ? std::min(kEntriesPerTable - first, (end - address) / page_size) : 0;
    if (count < kEntriesPerTable) MemoryZero(MutableBytesOf(TableAt(table)));
    FillPages(TableAt(table).subspan(first, count), address | page_bits, page_level);
    mapping.entry = LinkTo(table, mapping.level);
    address += count * page_size;
  }
  return {};
}

Result<void> PageTables::SplitPageEntry(const PageMapping& mapping) const {
  if (mapping.level == kLevel4KiB) return EFI_INVALID_PARAMETER;
  const uint64_t table = TRY(TakeTable());
  const PagingLevel level = Below(mapping.level);
  const uint64_t base = AlignDown(mapping.entry & kAddressMask, BytesMappedAt(mapping.level));  // With its C-bit.
  FillPages(TableAt(table), base | (mapping.entry & kInheritedBits) | SizeBit(level), level);
  mapping.entry = LinkTo(table, mapping.level);
  return {};
}

Result<void> PageTables::Change(uint64_t base, uint64_t size, PageBitChange change) const {
  for (uint64_t address = base; address - base < size;) {
    const PageMapping mapping = Walk(address);
    if (!mapping.IsPresent()) return EFI_NO_MAPPING;
    const uint64_t page_size = BytesMappedAt(mapping.level);
    if (mapping.level != kLevel4KiB && (!IsAligned(address, page_size) || size - (address - base) < page_size)) {
      TRY(SplitPageEntry(mapping));
      continue;
    }
    mapping.entry = (mapping.entry & ~change.clear) | change.set;
    address += page_size;
  }
  return {};
}

}  // namespace lumvo::inline base
