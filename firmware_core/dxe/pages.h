// The page services and the memory map.
#pragma once

#include "firmware_core/dxe/page_map.h"

namespace lumvo::firmware_core::dxe {

EFI_STATUS AllocatePages(EFI_ALLOCATE_TYPE how, EFI_MEMORY_TYPE type, size_t count, EFI_PHYSICAL_ADDRESS* address);
EFI_STATUS FreePages(EFI_PHYSICAL_ADDRESS address, size_t count);
EFI_STATUS GetMemoryMap(size_t* size, EFI_MEMORY_DESCRIPTOR* map, size_t* key, size_t* descriptor_size,
                        uint32_t* descriptor_version);

bool IsAllocatableType(EFI_MEMORY_TYPE type);

// Changes whenever the map does.
size_t MemoryMapKey();

// For building the map, before anything is allocated. MarkRam leaves alone what is not wholly RAM.
void DescribePages(PageSpan pages, PageUse use);
void MarkRam(PageSpan pages, EFI_MEMORY_TYPE type);

}  // namespace lumvo::firmware_core::dxe
