// What the running image was given at its entry: its own handle and the system table.
#pragma once

#include "base/result/result.h"
#include "uefi/boot_services.h"
#include "uefi/runtime_services.h"
#include "uefi/system_table.h"

// Marks an image's ImageEntry, the one name that its loader looks for.
#define IMAGE_ENTRY extern "C" [[gnu::visibility("default")]]

namespace lumvo {

// Every application and driver defines this; it runs once the two values below are set.
EFI_STATUS Main();

inline namespace base {
namespace image_detail {
inline constinit EFI_HANDLE handle = nullptr;
inline constinit EFI_SYSTEM_TABLE* system_table = nullptr;
}  // namespace image_detail

inline void BindImage(EFI_HANDLE handle, EFI_SYSTEM_TABLE* system_table) {
  image_detail::handle = handle;
  image_detail::system_table = system_table;
}

inline EFI_HANDLE ImageHandle() { return image_detail::handle; }
inline EFI_SYSTEM_TABLE& SystemTable() { return *image_detail::system_table; }
inline EFI_BOOT_SERVICES& BootServices() { return *SystemTable().BootServices; }
inline EFI_RUNTIME_SERVICES& RuntimeServices() { return *SystemTable().RuntimeServices; }

}  // namespace base
}  // namespace lumvo
