// What each page of the address space is used for, as a sorted array of ranges.
#pragma once

#include <optional>
#include <span>

#include "uefi/boot_services.h"

namespace lumvo::firmware_core::dxe {

// In page numbers, the end excluded.
struct PageSpan {
  uint64_t first;
  uint64_t end;
};

struct PageUse {
  EFI_MEMORY_TYPE type;
  bool is_ram;  // Only RAM is ever allocated or freed.

  bool operator==(const PageUse&) const = default;
};

inline constexpr PageUse kFreeRam{EfiConventionalMemory, true};

struct PageRange : PageSpan {
  PageUse use;
};

class PageMap {
 public:
  // What one Set may add, by cutting a range in three.
  static constexpr size_t kGrowthOfSet = 2;

  explicit constexpr PageMap(std::span<PageRange> storage) : storage_(storage) {}

  std::span<const PageRange> Ranges() const { return storage_.first(count_); }
  size_t Room() const { return storage_.size() - count_; }

  // Gives the old storage back.
  std::span<PageRange> MoveTo(std::span<PageRange> storage);

  // Neighbours of one use become one range. There must be room.
  void Set(PageSpan pages, PageUse use);

  // Whether every page is in the map, with a use that the test accepts.
  bool All(PageSpan pages, bool (*test)(PageUse use)) const;

  // The highest run of that many free pages within the bounds.
  std::optional<PageSpan> FindFree(uint64_t count, PageSpan bounds) const;

 private:
  size_t IndexOfFirstEndingAfter(uint64_t page) const;
  void Replace(size_t first, size_t end, std::span<const PageRange> ranges);

  std::span<PageRange> storage_;
  size_t count_ = 0;
};

}  // namespace lumvo::firmware_core::dxe
