// HOBs, pool and pages.
#include "pei/core/hob_heap.h"

#include <algorithm>

#include "base/memory/sizes.h"

namespace lumvo::pei::core {
namespace {

constexpr size_t kLongestHob = AlignDown(UINT16_MAX, kHobAlignment);

bool CanBeAllocated(EFI_MEMORY_TYPE type) {
  return type <= EfiRuntimeServicesData || type == EfiACPIReclaimMemory || type == EfiACPIMemoryNVS;
}

FixedArea AreaOf(const EFI_HOB_MEMORY_ALLOCATION& hob) {
  return {hob.AllocDescriptor.MemoryBaseAddress, hob.AllocDescriptor.MemoryLength};
}

void Describe(EFI_HOB_MEMORY_ALLOCATION& hob, FixedArea area, EFI_MEMORY_TYPE type) {
  hob.AllocDescriptor.MemoryBaseAddress = area.base;
  hob.AllocDescriptor.MemoryLength = area.size;
  hob.AllocDescriptor.MemoryType = type;
}

bool IsFreed(const EFI_HOB_MEMORY_ALLOCATION& hob) { return hob.AllocDescriptor.MemoryType == EfiConventionalMemory; }

bool IsSpareRecord(const EFI_HOB_GENERIC_HEADER& hob) {
  return hob.HobType == EFI_HOB_TYPE_UNUSED && hob.HobLength == sizeof(EFI_HOB_MEMORY_ALLOCATION);
}

}  // namespace

void HobHeap::Start(void* base, size_t size) {
  const EFI_PHYSICAL_ADDRESS bottom = AddressOf(base);
  handoff_ = static_cast<EFI_HOB_HANDOFF_INFO_TABLE*>(base);
  *handoff_ = {.Header = {.HobType = EFI_HOB_TYPE_HANDOFF, .HobLength = sizeof(*handoff_)},
               .Version = EFI_HOB_HANDOFF_TABLE_VERSION,
               .BootMode = BOOT_WITH_FULL_CONFIGURATION,
               .EfiMemoryTop = bottom + size,
               .EfiMemoryBottom = bottom,
               .EfiFreeMemoryTop = bottom + size};
  EndListAt(bottom + sizeof(*handoff_));
}

void HobHeap::EndListAt(EFI_PHYSICAL_ADDRESS address) {
  constexpr EFI_HOB_GENERIC_HEADER kEnd{.HobType = EFI_HOB_TYPE_END_OF_HOB_LIST, .HobLength = sizeof(kEnd)};
  *PointerAt<EFI_HOB_GENERIC_HEADER>(address) = kEnd;
  handoff_->EfiEndOfHobList = address;
  handoff_->EfiFreeMemoryBottom = address + sizeof(kEnd);
}

uint64_t HobHeap::FreeSize() const { return handoff_->EfiFreeMemoryTop - handoff_->EfiFreeMemoryBottom; }

// A HOB shorter than its header would end every walk of the list.
Result<void*> HobHeap::CreateHob(uint16_t type, size_t length) {
  if (length == 0 || length > kLongestHob) return EFI_INVALID_PARAMETER;
  length = AlignUp(length, kHobAlignment);
  if (length > FreeSize()) return EFI_OUT_OF_RESOURCES;
  auto* hob = PointerAt<EFI_HOB_GENERIC_HEADER>(handoff_->EfiEndOfHobList);
  EndListAt(AddressOf(hob) + length);
  *hob = {.HobType = type, .HobLength = static_cast<uint16_t>(length)};
  return hob;
}

void HobHeap::AppendHobs(void* list) {
  size_t size = 0;
  for (const auto& hob : Hobs(list)) size += hob.HobLength;
  if (size > FreeSize()) return;
  MemoryMove(MutableBytesAt(PointerAt(handoff_->EfiEndOfHobList), size), BytesAt(list, size));
  EndListAt(handoff_->EfiEndOfHobList + size);
}

Result<void*> HobHeap::AllocatePool(size_t size) {
  if (size > kLongestHob - sizeof(EFI_HOB_MEMORY_POOL)) return EFI_OUT_OF_RESOURCES;
  void* hob = TRY(CreateHob(EFI_HOB_TYPE_MEMORY_POOL, sizeof(EFI_HOB_MEMORY_POOL) + size));
  return static_cast<EFI_HOB_MEMORY_POOL*>(hob) + 1;
}

void* HobHeap::AllocateZeroedPool(size_t size) {
  void* block = AllocatePool(size).value_or(nullptr);
  if (block != nullptr) MemoryZero(MutableBytesAt(block, size));
  return block;
}

void HobHeap::InstallPeiMemory(EFI_PHYSICAL_ADDRESS base, uint64_t length) {
  if (MemoryInUse) return;
  permanent = {base, length};
  permanent_free_top = permanent.End();
  MemoryRequested = true;
}

void HobHeap::ContinueAt(EFI_HOB_HANDOFF_INFO_TABLE* copy) {
  handoff_ = copy;
  EndListAt(AddressOf(copy) + (copy->EfiEndOfHobList - copy->EfiMemoryBottom));
  copy->EfiMemoryTop = permanent.End();
  copy->EfiMemoryBottom = permanent.base;
  copy->EfiFreeMemoryTop = permanent_free_top;
  MemoryRequested = false;
  MemoryInUse = true;
}

EFI_PHYSICAL_ADDRESS& HobHeap::FreeTop() { return MemoryRequested ? permanent_free_top : handoff_->EfiFreeMemoryTop; }

// The bytes by which the list must grow to record this many more allocations.
uint64_t HobHeap::RoomForRecords(size_t count) const {
  for (const auto& hob : Hobs(handoff_)) {
    if (count > 0 && IsSpareRecord(hob)) --count;
  }
  return count * sizeof(Allocation);
}

// The caller has made sure of the room.
void HobHeap::RecordPageAllocation(FixedArea area, EFI_MEMORY_TYPE type) {
  Allocation record{.Header = {.HobType = Allocation::kType, .HobLength = sizeof(Allocation)}};
  Describe(record, area, type);
  for (auto& hob : Hobs(handoff_)) {
    if (!IsSpareRecord(hob)) continue;
    reinterpret_cast<Allocation&>(hob) = record;
    return;
  }
  Ignore(AddHob(record));
}

Result<void> HobHeap::SplitAllocationHob(Allocation& hob, FixedArea area, EFI_MEMORY_TYPE type) {
  const FixedArea above{area.End(), AreaOf(hob).End() - area.End()};
  const FixedArea below{AreaOf(hob).base, area.base - AreaOf(hob).base};
  if (RoomForRecords((above.size != 0) + (below.size != 0)) > FreeSize()) return EFI_OUT_OF_RESOURCES;
  for (const FixedArea& rest : {above, below}) {
    if (rest.size != 0) RecordPageAllocation(rest, hob.AllocDescriptor.MemoryType);
  }
  Describe(hob, area, type);
  return {};
}

Result<EFI_PHYSICAL_ADDRESS> HobHeap::TakeFromTop(EFI_MEMORY_TYPE type, uint64_t size) {
  const uint64_t record_size = RoomForRecords(1);
  const EFI_PHYSICAL_ADDRESS bottom = MemoryRequested ? permanent.base : handoff_->EfiFreeMemoryBottom + record_size;
  const EFI_PHYSICAL_ADDRESS top = AlignDown(FreeTop(), EFI_PAGE_SIZE);
  if (record_size > FreeSize() || top < bottom || size > top - bottom) return EFI_OUT_OF_RESOURCES;
  FreeTop() = top - size;
  RecordPageAllocation({top - size, size}, type);
  return top - size;
}

Result<EFI_PHYSICAL_ADDRESS> HobHeap::TakeFromFreed(EFI_MEMORY_TYPE type, uint64_t size) {
  for (auto& hob : Hobs<Allocation>(handoff_)) {
    if (!IsFreed(hob) || AreaOf(hob).size < size) continue;
    const EFI_PHYSICAL_ADDRESS base = AlignDown(AreaOf(hob).End() - size, EFI_PAGE_SIZE);
    if (base >= AreaOf(hob).base && SplitAllocationHob(hob, {base, size}, type)) return base;
  }
  return EFI_OUT_OF_RESOURCES;
}

// Whether any two freed ranges touched.
bool HobHeap::MergeFreed() {
  bool merged = false;
  for (auto& hob : Hobs<Allocation>(handoff_)) {
    if (!IsFreed(hob)) continue;
    for (auto& later : Hobs<Allocation>(HobData(hob).data() + HobData(hob).size())) {
      const FixedArea first = AreaOf(hob);
      const FixedArea second = AreaOf(later);
      if (!IsFreed(later) || (first.End() != second.base && second.End() != first.base)) continue;
      Describe(later, {std::min(first.base, second.base), first.size + second.size}, EfiConventionalMemory);
      hob.Header.HobType = EFI_HOB_TYPE_UNUSED;
      merged = true;
      break;
    }
  }
  return merged;
}

Result<EFI_PHYSICAL_ADDRESS> HobHeap::AllocatePages(EFI_MEMORY_TYPE type, size_t pages) {
  if (!CanBeAllocated(type)) return EFI_INVALID_PARAMETER;
  if (pages > UINT64_MAX / EFI_PAGE_SIZE) return EFI_OUT_OF_RESOURCES;
  const uint64_t size = pages * EFI_PAGE_SIZE;
  if (const auto address = TakeFromTop(type, size)) return address;
  do {
    if (const auto address = TakeFromFreed(type, size)) return address;
  } while (MergeFreed());
  return EFI_OUT_OF_RESOURCES;
}

// Over all the freed pages that lie directly above it.
void HobHeap::RaiseFreeTop() {
  for (bool raised = true; raised;) {
    raised = false;
    for (auto& hob : Hobs<Allocation>(handoff_)) {
      if (!IsFreed(hob) || AreaOf(hob).base != FreeTop()) continue;
      FreeTop() = AreaOf(hob).End();
      hob.Header.HobType = EFI_HOB_TYPE_UNUSED;
      raised = true;
    }
  }
}

Result<void> HobHeap::FreePages(EFI_PHYSICAL_ADDRESS address, size_t pages) {
  if (pages == 0 || !IsAligned(address, EFI_PAGE_SIZE) || pages > (UINT64_MAX - address) / EFI_PAGE_SIZE) {
    return EFI_INVALID_PARAMETER;
  }
  const FixedArea area{address, pages * EFI_PAGE_SIZE};
  for (auto& hob : Hobs<Allocation>(handoff_)) {
    if (IsFreed(hob) || area.base < AreaOf(hob).base || area.End() > AreaOf(hob).End()) continue;
    TRY(SplitAllocationHob(hob, area, EfiConventionalMemory));
    RaiseFreeTop();
    return {};
  }
  return EFI_NOT_FOUND;
}

}  // namespace lumvo::pei::core
