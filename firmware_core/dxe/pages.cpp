// The page services and the memory map.
#include "firmware_core/dxe/pages.h"

#include "base/memory/bytes.h"
#include "base/memory/sizes.h"
#include "firmware_core/dxe/events.h"
#include "firmware_core/dxe/priority.h"

namespace lumvo::firmware_core::dxe {
namespace {

constexpr uint64_t kPageCount = UINT64_MAX / EFI_PAGE_SIZE + 1;
constexpr uint64_t kPagesBelow4G = 4 * kGiB / EFI_PAGE_SIZE;

// Longer than the record, as the standard allows, so that no caller gets away with stepping by its size.
constexpr size_t kDescriptorSize = sizeof(EFI_MEMORY_DESCRIPTOR) + sizeof(uint64_t);

constinit PageRange first_storage[256]{};
constinit PageMap page_map(first_storage);
constinit size_t map_key = 0;

bool IsFree(PageUse use) { return use == kFreeRam; }
bool IsRam(PageUse use) { return use.is_ram; }
bool IsAllocated(PageUse use) { return use.is_ram && !IsFree(use); }

// Memory below 4 GiB goes first, for loaders and devices that reach no further. Page 0 would be taken for null.
std::optional<PageSpan> FindFree(uint64_t count, uint64_t end) {
  if (const auto low = page_map.FindFree(count, {1, std::min(end, kPagesBelow4G)})) return low;
  return page_map.FindFree(count, {1, end});
}

// Makes sure of room for one Set, and for the one that the next growth needs.
Result<void> MakeRoom() {
  if (page_map.Room() >= 2 * PageMap::kGrowthOfSet) return {};
  const uint64_t count = PagesFor(2 * page_map.Ranges().size_bytes());
  const auto pages = FindFree(count, kPageCount);
  if (!pages) return EFI_OUT_OF_RESOURCES;
  const auto old_storage =
      page_map.MoveTo({PointerAt<PageRange>(pages->first * EFI_PAGE_SIZE), count * EFI_PAGE_SIZE / sizeof(PageRange)});
  page_map.Set(*pages, {EfiBootServicesData, true});
  ++map_key;
  if (old_storage.data() == first_storage) return {};
  const uint64_t old_first = AddressOf(old_storage.data()) / EFI_PAGE_SIZE;
  page_map.Set({old_first, old_first + PagesFor(old_storage.size_bytes())}, kFreeRam);
  return {};
}

void Change(PageSpan pages, EFI_MEMORY_TYPE type) {
  page_map.Set(pages, {type, true});
  ++map_key;
  SignalGroup(EFI_EVENT_GROUP_MEMORY_MAP_CHANGE);
}

Result<PageSpan> PagesAt(EFI_PHYSICAL_ADDRESS address, uint64_t count, bool (*test)(PageUse use)) {
  const uint64_t first = address / EFI_PAGE_SIZE;
  if (!IsAligned(address, EFI_PAGE_SIZE) || count > kPageCount - first) return EFI_NOT_FOUND;
  if (!page_map.All({first, first + count}, test)) return EFI_NOT_FOUND;
  return PageSpan{first, first + count};
}

Result<PageSpan> Place(EFI_ALLOCATE_TYPE how, uint64_t count, EFI_PHYSICAL_ADDRESS address) {
  if (how == AllocateAddress) return PagesAt(address, count, IsFree);
  const bool unbounded = how == AllocateAnyPages || address == UINT64_MAX;
  const auto pages = FindFree(count, unbounded ? kPageCount : (address + 1) / EFI_PAGE_SIZE);
  if (!pages) return EFI_OUT_OF_RESOURCES;
  return *pages;
}

uint64_t AttributesOf(PageUse use) {
  constexpr uint64_t kAnyCaching = EFI_MEMORY_UC | EFI_MEMORY_WC | EFI_MEMORY_WT | EFI_MEMORY_WB;
  const bool cacheable = use.is_ram || use.type == EfiUnacceptedMemoryType;
  const bool runtime =
      use.type == EfiRuntimeServicesCode || use.type == EfiRuntimeServicesData || use.type == EfiMemoryMappedIO;
  return (cacheable ? kAnyCaching : EFI_MEMORY_UC) | (runtime ? EFI_MEMORY_RUNTIME : 0);
}

}  // namespace

EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, size_t count, EFI_PHYSICAL_ADDRESS* address) {
  if (how >= MaxAllocateType || !IsAllocatableType(type) || address == nullptr) return EFI_INVALID_PARAMETER;
  if (count == 0) return how == AllocateAddress ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;
  const Lock lock;
  TRY(MakeRoom());
  const PageSpan pages = TRY(Place(how, count, *address));
  Change(pages, type);
  *address = pages.first * EFI_PAGE_SIZE;
  return EFI_SUCCESS;
}

EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS address, size_t count) {
  if (!IsAligned(address, EFI_PAGE_SIZE) || count == 0) return EFI_INVALID_PARAMETER;
  const Lock lock;
  const PageSpan pages = TRY(PagesAt(address, count, IsAllocated));
  // With all memory taken the map cannot grow, and only freeing can change that.
  if (!MakeRoom() && page_map.Room() < PageMap::kGrowthOfSet) return EFI_OUT_OF_RESOURCES;
  Change(pages, EfiConventionalMemory);
  return EFI_SUCCESS;
}

EFI_STATUS GetMemoryMap(size_t* size, EFI_MEMORY_DESCRIPTOR* map, size_t* key, size_t* descriptor_size,
                        uint32_t* descriptor_version) {
  if (size == nullptr) return EFI_INVALID_PARAMETER;
  if (descriptor_size != nullptr) *descriptor_size = kDescriptorSize;
  if (descriptor_version != nullptr) *descriptor_version = EFI_MEMORY_DESCRIPTOR_VERSION;
  const Lock lock;
  const size_t needed = page_map.Ranges().size() * kDescriptorSize;
  if (std::exchange(*size, needed) < needed) return EFI_BUFFER_TOO_SMALL;
  if (map == nullptr) return EFI_INVALID_PARAMETER;

  MutableBytes rest = MutableBytesAt(map, needed);
  MemoryZero(rest);
  for (const PageRange& range : page_map.Ranges()) {
    Store(rest, 0,
          EFI_MEMORY_DESCRIPTOR{.Type = range.use.type,
                                .PhysicalStart = range.first * EFI_PAGE_SIZE,
                                .NumberOfPages = range.end - range.first,
                                .Attribute = AttributesOf(range.use)});
    rest = rest.subspan(kDescriptorSize);
  }
  if (key != nullptr) *key = map_key;
  return EFI_SUCCESS;
}

bool IsAllocatableType(EFI_MEMORY_TYPE type) {
  return (type < EfiPersistentMemory && type != EfiConventionalMemory) || type >= EFI_MEMORY_TYPE_OEM_RESERVED_MIN;
}

size_t MemoryMapKey() { return map_key; }

void DescribePages(PageSpan pages, PageUse use) { page_map.Set(pages, use); }

void MarkRam(PageSpan pages, EFI_MEMORY_TYPE type) {
  if (page_map.All(pages, IsRam)) page_map.Set(pages, {type, true});
}

}  // namespace lumvo::firmware_core::dxe
