// All the memory of the PEI phase. The HOB list grows upwards and is the pool; pages are taken downwards from the top
// and recorded in HOBs, as are pages that have been freed.
#pragma once

#include "base/formats/hob_list.h"
#include "uefi/lumvo/fixed_areas.h"

namespace lumvo::pei::core {

class HobHeap {
 public:
  // Starts an empty list at the bottom of the temporary RAM.
  void Start(void* base, size_t size);

  EFI_HOB_HANDOFF_INFO_TABLE& Handoff() const { return *handoff_; }
  bool IsResuming() const { return handoff_->BootMode == BOOT_ON_S3_RESUME; }

  // With its header filled and its data as it happens to be.
  Result<void*> CreateHob(uint16_t type, size_t length);

  // A copy of the record, whose header need not be filled.
  template <class Record>
  Result<void> AddHob(Record record) {
    auto* hob = static_cast<Record*>(TRY(CreateHob(Record::kType, sizeof(Record))));
    record.Header = hob->Header;
    *hob = record;
    return {};
  }

  // Appends all the HOBs of another list, or none when they do not fit.
  void AppendHobs(void* list);

  Result<void*> AllocatePool(size_t size);
  void* AllocateZeroedPool(size_t size);  // Null on failure.

  Result<EFI_PHYSICAL_ADDRESS> AllocatePages(EFI_MEMORY_TYPE type, size_t pages);
  Result<void> FreePages(EFI_PHYSICAL_ADDRESS address, size_t pages);

  // From now on pages come from this memory. The rest moves there when the calling module has returned.
  void InstallPeiMemory(EFI_PHYSICAL_ADDRESS base, uint64_t length);

  // Takes up the copy of the list in permanent memory.
  void ContinueAt(EFI_HOB_HANDOFF_INFO_TABLE* copy);

  bool MemoryRequested = false;
  bool MemoryInUse = false;
  FixedArea permanent{};
  EFI_PHYSICAL_ADDRESS permanent_free_top = 0;

 private:
  using Allocation = EFI_HOB_MEMORY_ALLOCATION;

  void EndListAt(EFI_PHYSICAL_ADDRESS address);
  uint64_t FreeSize() const;
  EFI_PHYSICAL_ADDRESS& FreeTop();
  uint64_t RoomForRecords(size_t count) const;

  Result<EFI_PHYSICAL_ADDRESS> TakeFromTop(EFI_MEMORY_TYPE type, uint64_t size);
  Result<EFI_PHYSICAL_ADDRESS> TakeFromFreed(EFI_MEMORY_TYPE type, uint64_t size);
  bool MergeFreed();
  void RaiseFreeTop();
  void RecordPageAllocation(FixedArea area, EFI_MEMORY_TYPE type);
  Result<void> SplitAllocationHob(Allocation& hob, FixedArea area, EFI_MEMORY_TYPE type);

  EFI_HOB_HANDOFF_INFO_TABLE* handoff_ = nullptr;
};

}  // namespace lumvo::pei::core
