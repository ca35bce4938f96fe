// The image services.
#pragma once

#include "base/device_path/device_path.h"

namespace lumvo::firmware_core::dxe {

EFI_STATUS LoadImage(BOOLEAN boot_policy, EFI_HANDLE parent, const EFI_DEVICE_PATH_PROTOCOL* path, const void* source,
                     size_t source_size, EFI_HANDLE* handle);
// A driver of the core's own volumes, from its image as the volume holds it: nothing is read or compared again.
EFI_STATUS LoadVolumeImage(EFI_HANDLE parent, DevicePathView path, Bytes file, EFI_HANDLE* handle);
EFI_STATUS StartImage(EFI_HANDLE handle, size_t* exit_data_size, CHAR16** exit_data);
EFI_STATUS Exit(EFI_HANDLE handle, EFI_STATUS status, size_t exit_data_size, CHAR16* exit_data);
EFI_STATUS UnloadImage(EFI_HANDLE handle);

// An image handle for code that is running already and never goes: the core, and each of its built-in parts. The path
// is as for LoadImage.
Result<EFI_HANDLE> AddResidentImage(EFI_HANDLE parent, DevicePathView path, MutableBytes memory);

}  // namespace lumvo::firmware_core::dxe
