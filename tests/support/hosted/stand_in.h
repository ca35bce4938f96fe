// Small, true PE32+ files that stand in for images in a hosted machine. The core loads them like any other; where their
// code would be, they name what the machine is to run instead.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/memory/bytes.h"
#include "uefi/industry/pe_image.h"
#include "uefi/system_table.h"

namespace lumvo::tests {

using Blob = std::vector<uint8_t>;

enum class ImageKind : uint16_t {
  kApplication = EFI_IMAGE_SUBSYSTEM_EFI_APPLICATION,
  kDriver = EFI_IMAGE_SUBSYSTEM_EFI_BOOT_SERVICE_DRIVER,
  kRuntimeDriver = EFI_IMAGE_SUBSYSTEM_EFI_RUNTIME_DRIVER,
};

using EntryFunction = std::function<EFI_STATUS(EFI_HANDLE image, EFI_SYSTEM_TABLE* system_table)>;

// The file of an image that the build has made, such as "Shell": for a disk, or for LoadImage.
Blob ImageFile(const std::string& name);

// The file of an image whose entry point is a function of the test.
Blob ImageOf(EntryFunction entry, ImageKind kind = ImageKind::kApplication, Bytes hii_resource = {});

// The name at a loaded image's entry point; throws if the image is no stand-in.
std::string NameAtEntry(const void* entry);

// A name stands for a function, or else for a shared object.
const EntryFunction* FunctionNamed(const std::string& name);
std::string SharedObjectPath(const std::string& name);

}  // namespace lumvo::tests
