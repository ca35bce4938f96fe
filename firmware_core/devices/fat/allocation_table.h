// The file allocation table: which cluster follows which, and which are free.
#pragma once

#include "base/containers/vector.h"
#include "base/memory/sizes.h"
#include "firmware_core/devices/fat/geometry.h"
#include "firmware_core/devices/fat/medium.h"

namespace lumvo::firmware_core::devices::fat {

// Keeps a few pages of the table in memory. Changes reach the device with WriteBack, or when their page is displaced.
class AllocationTable {
 public:
  // What an entry holds, if not the next cluster. The end reads the same on all three types.
  static constexpr Cluster kFree = 0, kEndOfChain = 0x0FFF'FFFF;

  AllocationTable(Medium& medium, const Geometry& geometry) : medium_(medium), geometry_(geometry) {}

  // The cluster must be one of the volume's; what its entry holds is not checked.
  Result<Cluster> Get(Cluster cluster);
  Result<void> Set(Cluster cluster, Cluster value);

  // Counted from the table at the first call: the figure that FAT32 stores is only a hint.
  Result<uint32_t> CountFree();

  // The preferred cluster if that is free, else the next from where the last search ended.
  Result<Cluster> FindFree(Cluster preferred);

  Result<void> WriteBack();

 private:
  // Larger than any FAT12 table, whose entries would otherwise straddle pages.
  static constexpr size_t kPageSize = 16 * kKiB;
  static constexpr size_t kPageCount = 8;

  struct Page {
    std::optional<uint64_t> offset;  // In the table.
    Buffer bytes;
    size_t changed_begin = kPageSize, changed_end = 0;
  };

  uint64_t OffsetOfEntry(Cluster cluster) const { return uint64_t{cluster} * std::to_underlying(geometry_.type) / 8; }
  Result<Page*> PageAt(uint64_t offset);
  Result<void> LoadPage(Page& page, uint64_t offset);
  Result<void> WritePageBack(Page& page);
  Result<void> WriteHints();

  Medium& medium_;
  const Geometry& geometry_;
  std::array<Page, kPageCount> pages_;
  std::optional<uint32_t> free_count_;
  Cluster search_start_ = kFirstCluster;
  bool hints_stale_ = false;
};

}  // namespace lumvo::firmware_core::devices::fat
