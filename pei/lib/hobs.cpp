// The builders of the standard's kinds of hand-off block.
#include "pei/lib/hobs.h"

#include "base/memory/sizes.h"

namespace lumvo::pei::inline lib {
namespace {

constexpr size_t kLongestHob = AlignDown(UINT16_MAX, kHobAlignment);
constexpr uint8_t kIoSpaceBits = 16;

}  // namespace

void* AddGuidHob(const EFI_GUID& name, size_t size) {
  if (size > kLongestHob - sizeof(EFI_HOB_GUID_TYPE)) return nullptr;
  const auto length = static_cast<uint16_t>(sizeof(EFI_HOB_GUID_TYPE) + size);
  auto* hob = static_cast<EFI_HOB_GUID_TYPE*>(CallCreateHob(EFI_HOB_TYPE_GUID_EXTENSION, length));
  if (hob == nullptr) return nullptr;
  hob->Name = name;
  MemoryZero(HobData(*hob));
  return HobData(*hob).data();
}

void* AddGuidHobCopy(const EFI_GUID& name, Bytes data) {
  void* area = AddGuidHob(name, data.size());
  if (area != nullptr) MemoryMove(MutableBytesAt(area, data.size()), data);
  return area;
}

void AddResourceHob(EFI_RESOURCE_TYPE type, EFI_RESOURCE_ATTRIBUTE_TYPE attributes, uint64_t start, uint64_t length) {
  AddHob(EFI_HOB_RESOURCE_DESCRIPTOR{
      .ResourceType = type, .ResourceAttribute = attributes, .PhysicalStart = start, .ResourceLength = length});
}

void AddMmioResourceHob(uint64_t start, uint64_t length) {
  AddResourceHob(EFI_RESOURCE_MEMORY_MAPPED_IO, kUncachedResource, start, length);
}

void AddSystemMemoryHob(uint64_t start, uint64_t length) {
  constexpr EFI_RESOURCE_ATTRIBUTE_TYPE kCachedInAnyWay = EFI_RESOURCE_ATTRIBUTE_WRITE_COMBINEABLE |
                                                          EFI_RESOURCE_ATTRIBUTE_WRITE_THROUGH_CACHEABLE |
                                                          EFI_RESOURCE_ATTRIBUTE_WRITE_BACK_CACHEABLE;
  AddResourceHob(EFI_RESOURCE_SYSTEM_MEMORY, kUncachedResource | kCachedInAnyWay, start, length);
}

void AddMemoryAllocationHob(uint64_t base, uint64_t length, EFI_MEMORY_TYPE type) {
  AddHob(EFI_HOB_MEMORY_ALLOCATION{
      .AllocDescriptor = {.MemoryBaseAddress = base, .MemoryLength = length, .MemoryType = type}});
}

void AddCpuHob(uint8_t memory_space_bits) {
  AddHob(EFI_HOB_CPU{.SizeOfMemorySpace = memory_space_bits, .SizeOfIoSpace = kIoSpaceBits});
}

}  // namespace lumvo::pei::inline lib
