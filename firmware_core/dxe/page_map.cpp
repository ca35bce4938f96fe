// The page map's arithmetic.
#include "firmware_core/dxe/page_map.h"

#include <algorithm>
#include <array>

#include "base/memory/bytes.h"

namespace lumvo::firmware_core::dxe {

std::span<PageRange> PageMap::MoveTo(std::span<PageRange> storage) {
  std::ranges::copy(Ranges(), storage.begin());
  return std::exchange(storage_, storage);
}

void PageMap::Set(PageSpan pages, PageUse use) {
  if (pages.first >= pages.end) return;
  // The ranges from `first` up to `end` overlap the pages or touch them.
  const size_t first = pages.first == 0 ? 0 : IndexOfFirstEndingAfter(pages.first - 1);
  size_t end = first;
  while (end < count_ && storage_[end].first <= pages.end) ++end;

  std::array<PageRange, kGrowthOfSet + 1> pieces;
  size_t count = 0;
  const auto add = [&](const PageRange& piece) {
    if (piece.first >= piece.end) return;
    if (count > 0 && pieces[count - 1].use == piece.use) {
      pieces[count - 1].end = piece.end;
    } else {
      pieces[count++] = piece;
    }
  };
  if (first < end) add({{storage_[first].first, pages.first}, storage_[first].use});
  add({pages, use});
  if (first < end) add({{pages.end, storage_[end - 1].end}, storage_[end - 1].use});
  Replace(first, end, std::span(pieces).first(count));
}

bool PageMap::All(PageSpan pages, bool (*test)(PageUse use)) const {
  for (const PageRange& range : Ranges().subspan(IndexOfFirstEndingAfter(pages.first))) {
    if (range.first > pages.first || !test(range.use)) return false;
    if (range.end >= pages.end) return true;
    pages.first = range.end;
  }
  return false;
}

std::optional<PageSpan> PageMap::FindFree(uint64_t count, PageSpan bounds) const {
  for (size_t index = count_; index-- > 0;) {
    const PageRange& range = storage_[index];
    if (range.use != kFreeRam) continue;
    const uint64_t first = std::max(range.first, bounds.first);
    const uint64_t end = std::min(range.end, bounds.end);
    if (first < end && end - first >= count) return PageSpan{end - count, end};
  }
  return std::nullopt;
}

size_t PageMap::IndexOfFirstEndingAfter(uint64_t page) const {
  const auto ranges = Ranges();
  const auto found = std::ranges::partition_point(ranges, [page](const PageRange& range) { return range.end <= page; });
  return static_cast<size_t>(found - ranges.begin());
}

void PageMap::Replace(size_t first, size_t end, std::span<const PageRange> ranges) {
  MemoryMove(MutableBytesOf(storage_.subspan(first + ranges.size())), BytesOf(Ranges().subspan(end)));
  std::ranges::copy(ranges, storage_.subspan(first).begin());
  count_ = count_ - (end - first) + ranges.size();
}

}  // namespace lumvo::firmware_core::dxe
