// Decodes sections that hold other sections. Both are given the section from its common header on.
#pragma once

#include "uefi/pi/firmware_file.h"

struct EFI_PEI_DECOMPRESS_PPI {
  static constexpr EFI_GUID kGuid = "1A36E4E7-FAB6-476A-8E75-695A0576FDD7"_guid;

  EFI_STATUS (*Decompress)(const EFI_PEI_DECOMPRESS_PPI* self, const void* section, void** output, size_t* size);
};

// Installed under the SectionDefinitionGuid that it decodes.
struct EFI_PEI_GUIDED_SECTION_EXTRACTION_PPI {
  EFI_STATUS (*ExtractSection)(const EFI_PEI_GUIDED_SECTION_EXTRACTION_PPI* self, const void* section, void** output,
                               size_t* size, uint32_t* authentication);
};
