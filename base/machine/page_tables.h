// Builds and edits the processor's page tables. All memory is mapped one to one.
#pragma once

#include "base/memory/sizes.h"
#include "base/result/result.h"

namespace lumvo::inline base {

inline constexpr uint64_t kPagePresent = Bit(0);
inline constexpr uint64_t kPageWritable = Bit(1);
inline constexpr uint64_t kPageUser = Bit(2);
inline constexpr uint64_t kPageAccessed = Bit(5);
inline constexpr uint64_t kPageDirty = Bit(6);
inline constexpr uint64_t kPageLarge = Bit(7);
inline constexpr uint64_t kPageNoExecute = Bit(63);

// A level is named by what one of its entries maps.
enum PagingLevel : unsigned { kLevel4KiB = 1, kLevel2MiB, kLevel1GiB, kLevel512GiB };

inline constexpr unsigned kPageTableIndexBits = 9;
inline constexpr unsigned kMostMappedAddressBits = 48;

constexpr uint64_t BytesMappedAt(PagingLevel level) { return EFI_PAGE_SIZE << kPageTableIndexBits * (level - 1); }

// The largest pages that this processor has.
PagingLevel LargestPageLevel();

// Gives the address of a page for a new table, or 0.
using TablePageSource = uint64_t (*)();

// Where a walk ends: at a page of some size, or at an entry that is not present.
struct PageMapping {
  uint64_t& entry;
  PagingLevel level;

  bool IsPresent() const { return (entry & kPagePresent) != 0; }
};

struct PageBitChange {
  uint64_t set = 0;
  uint64_t clear = 0;
};

// A view of a tree of tables. Whoever edits the active ones calls FlushTranslations afterwards. A call that runs out of
// table pages gives EFI_OUT_OF_RESOURCES and leaves valid tables behind.
class PageTables {
 public:
  PageTables(uint64_t root, uint64_t encryption_mask, TablePageSource source, PagingLevel top = kLevel512GiB);

  // Those that CR3 names.
  static PageTables Active(uint64_t encryption_mask, TablePageSource source);
  // New ones, for the current paging mode, that map nothing.
  static Result<PageTables> Create(uint64_t encryption_mask, TablePageSource source);

  uint64_t Root() const { return root_; }
  // The first address that the tables cannot map.
  uint64_t Reach() const;
  PageMapping Walk(uint64_t address) const;

  // Maps whatever of the range is not yet mapped, writable, in pages of one size.
  Result<void> MapIdentity(uint64_t base, uint64_t size, PagingLevel page_level) const;
  // Replaces a large page by a table of the next smaller ones that mean the same.
  Result<void> SplitPageEntry(const PageMapping& mapping) const;
  // Changes bits in the entries of a range of whole pages, splitting those that reach beyond it. EFI_NO_MAPPING at the
  // first address that is not mapped.
  Result<void> Change(uint64_t base, uint64_t size, PageBitChange change) const;

 private:
  uint64_t TableAddress(uint64_t entry) const;
  uint64_t LinkTo(uint64_t table, PagingLevel level) const;
  Result<uint64_t> TakeTable() const;

  uint64_t encryption_mask_;
  uint64_t root_;
  TablePageSource source_;
  PagingLevel top_;
};

void FlushTranslations();

}  // namespace lumvo::inline base
