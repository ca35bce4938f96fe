// The address space, as the PEI phase has described it in hand-off blocks.
#include "firmware_core/dxe/address_space.h"

#include <algorithm>

#include "base/formats/hob_list.h"
#include "base/memory/sizes.h"
#include "firmware_core/dxe/pages.h"

namespace lumvo::firmware_core::dxe {
namespace {

constinit void* hobs = nullptr;

PageSpan PagesWithin(uint64_t start, uint64_t size) { return {PagesFor(start), (start + size) / EFI_PAGE_SIZE}; }
PageSpan PagesAround(uint64_t start, uint64_t size) { return {start / EFI_PAGE_SIZE, PagesFor(start + size)}; }

void DescribeResources(EFI_RESOURCE_TYPE type, PageUse use) {
  for (const auto& resource : Hobs<EFI_HOB_RESOURCE_DESCRIPTOR>(hobs)) {
    if (resource.ResourceType != type) continue;
    const auto pages_of = use.type == EfiReservedMemoryType ? PagesAround : PagesWithin;
    DescribePages(pages_of(resource.PhysicalStart, resource.ResourceLength), use);
  }
}

// The list itself lies at the bottom of the PEI phase's memory, and the pages that it allocated at the top.
void MarkPeiMemory() {
  const auto& table = *Hobs<EFI_HOB_HANDOFF_INFO_TABLE>(hobs).First();
  MarkRam(PagesAround(table.EfiMemoryBottom, table.EfiFreeMemoryBottom - table.EfiMemoryBottom), EfiBootServicesData);
  MarkRam(PagesAround(table.EfiFreeMemoryTop, table.EfiMemoryTop - table.EfiFreeMemoryTop), EfiBootServicesData);
}

void MarkAllocations() {
  for (const auto& hob : Hobs<EFI_HOB_MEMORY_ALLOCATION>(hobs)) {
    const auto& allocation = hob.AllocDescriptor;
    const auto pages_of = allocation.MemoryType == EfiConventionalMemory ? PagesWithin : PagesAround;
    MarkRam(pages_of(allocation.MemoryBaseAddress, allocation.MemoryLength), allocation.MemoryType);
  }
}

EFI_GCD_MEMORY_TYPE SpaceTypeOf(const EFI_HOB_RESOURCE_DESCRIPTOR& resource) {
  switch (resource.ResourceType) {
    case EFI_RESOURCE_SYSTEM_MEMORY: return EfiGcdMemoryTypeSystemMemory;
    case EFI_RESOURCE_MEMORY_MAPPED_IO:
    case EFI_RESOURCE_FIRMWARE_DEVICE: return EfiGcdMemoryTypeMemoryMappedIo;
    case EFI_RESOURCE_MEMORY_MAPPED_IO_PORT:
    case EFI_RESOURCE_MEMORY_RESERVED: return EfiGcdMemoryTypeReserved;
    case EFI_RESOURCE_MEMORY_UNACCEPTED: return EfiGcdMemoryTypeUnaccepted;
    default: return EfiGcdMemoryTypeNonExistent;  // Port space.
  }
}

EFI_GCD_MEMORY_SPACE_DESCRIPTOR DescriptorOf(const EFI_HOB_RESOURCE_DESCRIPTOR& resource) {
  constexpr std::pair<EFI_RESOURCE_ATTRIBUTE_TYPE, uint64_t> kCaching[] = {
      {EFI_RESOURCE_ATTRIBUTE_UNCACHEABLE, EFI_MEMORY_UC},
      {EFI_RESOURCE_ATTRIBUTE_WRITE_COMBINEABLE, EFI_MEMORY_WC},
      {EFI_RESOURCE_ATTRIBUTE_WRITE_THROUGH_CACHEABLE, EFI_MEMORY_WT},
      {EFI_RESOURCE_ATTRIBUTE_WRITE_BACK_CACHEABLE, EFI_MEMORY_WB}};
  EFI_GCD_MEMORY_SPACE_DESCRIPTOR descriptor{
      .BaseAddress = resource.PhysicalStart, .Length = resource.ResourceLength, .GcdMemoryType = SpaceTypeOf(resource)};
  for (const auto& [attribute, capability] : kCaching) {
    if ((resource.ResourceAttribute & attribute) != 0) descriptor.Capabilities |= capability;
  }
  const bool is_ram = descriptor.GcdMemoryType == EfiGcdMemoryTypeSystemMemory;
  descriptor.Attributes = descriptor.Capabilities & (is_ram ? EFI_MEMORY_WB : EFI_MEMORY_UC);
  return descriptor;
}

}  // namespace

void AdoptAddressSpace(void* hob_list) {
  hobs = hob_list;
  DescribeResources(EFI_RESOURCE_SYSTEM_MEMORY, kFreeRam);
  DescribeResources(EFI_RESOURCE_MEMORY_UNACCEPTED, {EfiUnacceptedMemoryType, false});
  MarkPeiMemory();
  MarkAllocations();
  DescribeResources(EFI_RESOURCE_MEMORY_RESERVED, {EfiReservedMemoryType, false});
}

EFI_STATUS GetMemorySpaceDescriptor(EFI_PHYSICAL_ADDRESS address, EFI_GCD_MEMORY_SPACE_DESCRIPTOR* descriptor) {
  if (descriptor == nullptr) return EFI_INVALID_PARAMETER;
  const EFI_HOB_CPU* processor = Hobs<EFI_HOB_CPU>(hobs).First();
  uint64_t gap_start = 0;
  uint64_t gap_end = processor == nullptr ? 0 : Bit(processor->SizeOfMemorySpace);
  for (const auto& resource : Hobs<EFI_HOB_RESOURCE_DESCRIPTOR>(hobs)) {
    if (SpaceTypeOf(resource) == EfiGcdMemoryTypeNonExistent) continue;
    if (address < resource.PhysicalStart) {
      gap_end = std::min(gap_end, resource.PhysicalStart);
    } else if (address - resource.PhysicalStart >= resource.ResourceLength) {
      gap_start = std::max(gap_start, resource.PhysicalStart + resource.ResourceLength);
    } else {
      *descriptor = DescriptorOf(resource);
      return EFI_SUCCESS;
    }
  }
  if (address >= gap_end) return EFI_NOT_FOUND;
  *descriptor = {.BaseAddress = gap_start, .Length = gap_end - gap_start, .GcdMemoryType = EfiGcdMemoryTypeNonExistent};
  return EFI_SUCCESS;
}

}  // namespace lumvo::firmware_core::dxe
