// The services that bind drivers to controllers.
#pragma once

#include "uefi/boot_services.h"

namespace lumvo::firmware_core::dxe {

EFI_STATUS ConnectController(EFI_HANDLE controller, const EFI_HANDLE* preferred_images,
                             const EFI_DEVICE_PATH_PROTOCOL* remaining_path, BOOLEAN recursive);
EFI_STATUS DisconnectController(EFI_HANDLE controller, EFI_HANDLE driver, EFI_HANDLE child);

}  // namespace lumvo::firmware_core::dxe
