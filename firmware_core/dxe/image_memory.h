// A PE image, laid out and relocated in pages of the type that its subsystem calls for.
#pragma once

#include "base/containers/vector.h"
#include "base/memory/pages.h"
#include "firmware_core/runtime/registry.h"

namespace lumvo::firmware_core::dxe {

struct ImageMemory {
  // EFI_UNSUPPORTED for another processor's image or one that is no UEFI image, EFI_LOAD_ERROR for a damaged one.
  static Result<ImageMemory> Load(Bytes file);

  Pages pages;
  LoadedPeImage image{};
  uint64_t linked_address = 0;  // What its headers said before it was relocated.
  bool is_application = false;
  EFI_MEMORY_TYPE code_type = EfiBootServicesCode;
  EFI_MEMORY_TYPE data_type = EfiBootServicesData;

  // Of a runtime driver only.
  Pages fixups;
  Box<runtime::RuntimeImage> runtime_entry;
};

}  // namespace lumvo::firmware_core::dxe
