// Reads and changes the entries of the file allocation table.
#include "firmware_core/devices/fat/allocation_table.h"

namespace lumvo::firmware_core::devices::fat {
namespace {

// The highest eight values of an entry all end a chain.
constexpr Cluster kEndMarkVariants = 7;

// An entry is some bits of the word that begins at its first byte.
struct EntryBits {
  size_t word_size;
  unsigned shift;
  uint32_t mask;
};

EntryBits BitsOf(FatType type, Cluster cluster) {
  switch (type) {
    case FatType::kFat12: return {sizeof(uint16_t), cluster % 2 * 4, 0x0FFF};
    case FatType::kFat16: return {sizeof(uint16_t), 0, 0xFFFF};
    case FatType::kFat32: return {sizeof(uint32_t), 0, 0x0FFF'FFFF};
  }
  std::unreachable();
}

uint32_t LoadWord(Bytes page, size_t offset, EntryBits bits) {
  return bits.word_size == sizeof(uint32_t) ? Load<uint32_t>(page, offset) : Load<uint16_t>(page, offset);
}

}  // namespace

Result<Cluster> AllocationTable::Get(Cluster cluster) {
  const uint64_t offset = OffsetOfEntry(cluster);
  const EntryBits bits = BitsOf(geometry_.type, cluster);
  const Cluster value = LoadWord(TRY(PageAt(offset))->bytes, offset % kPageSize, bits) >> bits.shift & bits.mask;
  return (value | kEndMarkVariants) == bits.mask ? kEndOfChain : value;
}

Result<void> AllocationTable::Set(Cluster cluster, Cluster value) {
  const uint32_t free_count = TRY(CountFree());
  Page& page = *TRY(PageAt(OffsetOfEntry(cluster)));
  const size_t offset = OffsetOfEntry(cluster) % kPageSize;
  const EntryBits bits = BitsOf(geometry_.type, cluster);
  const uint32_t old_word = LoadWord(page.bytes, offset, bits);
  const uint32_t word = (old_word & ~(bits.mask << bits.shift)) | (value & bits.mask) << bits.shift;
  if (bits.word_size == sizeof(uint32_t)) {
    Store(page.bytes, offset, word);
  } else {
    Store(page.bytes, offset, static_cast<uint16_t>(word));
  }
  page.changed_begin = std::min(page.changed_begin, offset);
  page.changed_end = std::max(page.changed_end, offset + bits.word_size);

  const bool was_free = (old_word >> bits.shift & bits.mask) == kFree;
  free_count_ = free_count + (value == kFree ? 1 : 0) - (was_free ? 1 : 0);
  hints_stale_ = true;
  return {};
}

Result<uint32_t> AllocationTable::CountFree() {
  if (!free_count_) {
    uint32_t count = 0;
    for (Cluster cluster = kFirstCluster; geometry_.Contains(cluster); ++cluster) {
      if (TRY(Get(cluster)) == kFree) ++count;
    }
    free_count_ = count;
  }
  return *free_count_;
}

Result<Cluster> AllocationTable::FindFree(Cluster preferred) {
  if (geometry_.Contains(preferred) && TRY(Get(preferred)) == kFree) return preferred;
  for (uint32_t tried = 0; tried < geometry_.cluster_count; ++tried) {
    if (TRY(Get(search_start_)) == kFree) return search_start_;
    search_start_ = geometry_.Contains(search_start_ + 1) ? search_start_ + 1 : kFirstCluster;
  }
  return EFI_VOLUME_FULL;
}

Result<void> AllocationTable::WriteBack() {
  for (Page& page : pages_) TRY(WritePageBack(page));
  if (hints_stale_ && geometry_.info_offset != 0) TRY(WriteHints());
  hints_stale_ = false;
  return {};
}

Result<AllocationTable::Page*> AllocationTable::PageAt(uint64_t offset) {
  Page& page = pages_[offset / kPageSize % kPageCount];
  if (const uint64_t start = AlignDown(offset, kPageSize); page.offset != start) TRY(LoadPage(page, start));
  return &page;
}

Result<void> AllocationTable::LoadPage(Page& page, uint64_t offset) {
  TRY(WritePageBack(page));
  page.offset.reset();
  const size_t size = std::min<uint64_t>(kPageSize, geometry_.table_size - offset);
  if (page.bytes.size() != size) page.bytes = TRY(Buffer::ForOverwrite(size));
  TRY(medium_.Read(geometry_.table_offset + offset, page.bytes));
  page.offset = offset;
  return {};
}

Result<void> AllocationTable::WritePageBack(Page& page) {
  if (page.changed_end == 0) return {};
  const size_t begin = AlignDown(page.changed_begin, kSmallestSector);
  const Bytes sectors = page.bytes.View().subspan(begin, AlignUp(page.changed_end, kSmallestSector) - begin);
  for (uint8_t copy = 0; copy < geometry_.table_copies; ++copy) {
    TRY(medium_.Write(geometry_.table_offset + copy * geometry_.table_size + *page.offset + begin, sectors));
  }
  page.changed_begin = kPageSize;
  page.changed_end = 0;
  return {};
}

Result<void> AllocationTable::WriteHints() {
  InfoSector info;
  TRY(medium_.Read(geometry_.info_offset, MutableBytesOf(info)));
  if (info.LeadSignature != InfoSector::kLeadSignature || info.Signature != InfoSector::kSignature) return {};
  info.FreeClusters = TRY(CountFree());
  info.NextFree = search_start_;
  return medium_.Write(geometry_.info_offset, BytesOf(info));
}

}  // namespace lumvo::firmware_core::devices::fat
