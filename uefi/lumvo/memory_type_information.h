// How many pages of each memory type a boot is expected to need. The GUID names both a HOB and a variable.
#pragma once

#include "uefi/types.h"

// A list of these ends with EfiMaxMemoryType.
struct MemoryTypePageCount {
  static constexpr EFI_GUID kGuid = "4C19049F-4137-4DD3-9C10-8B97A83FFDFA"_guid;

  uint32_t Type;
  uint32_t NumberOfPages;
};
