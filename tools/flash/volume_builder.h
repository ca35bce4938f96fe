// Builds sections, files and firmware volumes, for the flash and for tests.
#pragma once

#include <initializer_list>
#include <vector>

#include "base/formats/firmware_volume.h"
#include "base/formats/sections.h"
#include "tools/common/files.h"

namespace lumvo::tools::flash {

using Blob = std::vector<uint8_t>;

Blob MakeSection(EFI_SECTION_TYPE type, Bytes data);
Blob MakeGuidedSection(const EFI_GUID& definition, uint16_t attributes, Bytes data);

// Appends a section to a stream, at the next place where one may start.
void AppendSection(Blob& stream, Bytes section);
Blob JoinSections(std::initializer_list<Blob> sections);

// A page-aligned volume for erased bytes of 0xFF, exactly as long as its files need.
class VolumeBuilder {
 public:
  explicit VolumeBuilder(const EFI_GUID& name, const EFI_GUID& format = EFI_FIRMWARE_FILE_SYSTEM2_GUID);

  // Gives the offset of the file's header.
  size_t AddFile(const EFI_GUID& name, EFI_FV_FILETYPE type, Bytes data, EFI_FFS_FILE_ATTRIBUTES attributes = 0);

  // Adds a pad file, so that the byte of the next file's data at this offset, a multiple of 8, starts a page. Gives
  // that page's offset in the volume.
  size_t PadToPage(size_t data_offset);

  Blob Finish() const;

 private:
  EFI_GUID format_;
  Blob bytes_;
};

}  // namespace lumvo::tools::flash
