// A small PE32+ image with one of everything, as a record whose fields a test can spoil. It holds no code.
#pragma once

#include <vector>

#include "base/memory/bytes.h"
#include "uefi/industry/pe_image.h"

namespace lumvo::tests {

struct SampleImage {
  static constexpr uint64_t kBase = 0x4000'0000;

  // The one section.
  struct Body {
    uint64_t pointer;
    uint32_t short_pointer;
    uint16_t high_half, low_half;
    EFI_IMAGE_BASE_RELOCATION block;
    uint16_t relocations[6];
    EFI_IMAGE_DEBUG_DIRECTORY_ENTRY debug;
    char code_view[32];
    struct Resources {
      struct Level {
        EFI_IMAGE_RESOURCE_DIRECTORY directory;
        EFI_IMAGE_RESOURCE_DIRECTORY_ENTRY entry;
      } levels[3];
      CHAR16 name[4];
      EFI_IMAGE_RESOURCE_DATA_ENTRY data;
    } resources;
    char packages[8];
  };

  // Without a tail of zeros it can be loaded in place.
  static SampleImage Make(uint32_t zero_tail = 0);

  // The same image in the terse form.
  std::vector<uint8_t> ToTe() const;

  EFI_IMAGE_DOS_HEADER dos;
  uint32_t signature;
  EFI_IMAGE_FILE_HEADER file;
  EFI_IMAGE_OPTIONAL_HEADER64 optional;
  EFI_IMAGE_DATA_DIRECTORY directories[EFI_IMAGE_NUMBER_OF_DIRECTORY_ENTRIES];
  EFI_IMAGE_SECTION_HEADER section;
  Body body;
};

}  // namespace lumvo::tests
